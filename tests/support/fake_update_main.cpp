// A fake update service as a program, for the browser tests: over TLS, it offers one release
// whose package is signed with a key made at start, and serves the package slowly enough for a
// page to show its progress. Prints the base URL on its first line and serves until SIGINT or
// SIGTERM.
//   brask_fake_update --endpoints-into DATA_ROOT --pubkey-into FILE [--version V]
// --endpoints-into adds the "update" endpoint and the certificate authority to the data root's
// "endpoints.json" (keeping what another fake service wrote there); --pubkey-into writes the
// Base64 public-key file the launcher is to check the signature with.
#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>

#include "shared/base64.hpp"
#include "shared/json.hpp"
#include "support/fake_http.hpp"
#include "support/service_program.hpp"
#include "support/temp_dir.hpp"
#include "update/minisign.hpp"

namespace {

int usage() {
  std::cerr << "usage: brask_fake_update --endpoints-into DATA_ROOT --pubkey-into FILE "
               "[--version V]\n";
  return 2;
}

// 300 KB that the test recognises: a shell script followed by filler.
std::string package_bytes() {
  std::string bytes = "#!/bin/sh\necho brask-launcher updated\nexit 0\n";
  bytes.resize(300'000, '#');
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  using namespace brask;
  std::string root;
  std::string pubkey_file;
  std::string version = "99.0.0";
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (i + 1 >= argc) return usage();
    if (arg == "--endpoints-into") {
      root = argv[++i];
    } else if (arg == "--pubkey-into") {
      pubkey_file = argv[++i];
    } else if (arg == "--version") {
      version = argv[++i];
    } else {
      return usage();
    }
  }
  if (root.empty() || pubkey_file.empty()) return usage();

  testing::block_stop_signals();
  auto keys = update::minisign::generate_key_pair();
  const std::string package = package_bytes();
  testing::FakeHttp server(testing::FakeHttp::Options{.tls = true});
  Json manifest{{"version", version},
                {"notes", "A faster start and a new look"},
                {"pub_date", "2026-12-01T12:00:00+00:00"},
                {"platforms",
                 {{"linux-x86_64",
                   {{"url", server.url("/package")},
                    {"signature", shared::base64_encode(update::minisign::sign(
                                      keys.secret_key, package, "timestamp:1\tfile:package"))}}}}}};
  testing::FakeReply package_reply;
  package_reply.body = package;
  package_reply.piece_size = 15'000;
  package_reply.piece_delay = std::chrono::milliseconds(60);
  server.on("GET", "/package", package_reply);
  server.on("GET", "*", [manifest](const testing::FakeRequest& request) {
    if (request.path.starts_with("/v1/")) return testing::FakeReply::json(manifest);
    return testing::FakeReply::status_only(404);
  });

  fs::create_directories(root);
  auto endpoints_file = fs::path(root) / "endpoints.json";
  Json endpoints = Json::object();
  if (fs::exists(endpoints_file)) endpoints = Json::parse(testing::read_text(endpoints_file));
  endpoints["update"] = server.base_url();
  endpoints["ca_file"] = server.write_ca_file(fs::path(root) / "update-ca.pem").string();
  testing::write_text(endpoints_file, endpoints.dump(2));
  testing::write_text(pubkey_file,
                      shared::base64_encode(update::minisign::public_key_file(keys.public_key)));

  std::cout << server.base_url() << std::endl;
  testing::wait_for_stop(false);
  return 0;
}
