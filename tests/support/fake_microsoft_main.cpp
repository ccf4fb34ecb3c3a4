// The Microsoft sign-in's services as a program, for the browser tests: prints the base URL on
// its first line and serves until SIGINT or SIGTERM (or, with --until-eof, the end of its
// standard input).
//   brask_fake_microsoft [--expires-in SECONDS] [--interval SECONDS] [--approve-when FILE]
//                        [--skin PNG] [--cape PNG] [--endpoints-into DATA_ROOT]
//                        [--request-log FILE] [--until-eof]
// A device code is approved once FILE exists (at once without --approve-when): until then every
// poll is answered "authorization_pending", as while the user has not yet signed in. A browser
// sign-in's code is redeemed at once. --skin and --cape serve those pictures for the profile.
#include <filesystem>
#include <iostream>
#include <string>

#include "support/fake_microsoft.hpp"
#include "support/service_program.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace brask::testing;

int usage() {
  std::cerr << "usage: brask_fake_microsoft [--expires-in SECONDS] [--interval SECONDS]\n"
               "         [--approve-when FILE] [--skin PNG] [--cape PNG]\n"
               "         [--endpoints-into DATA_ROOT] [--request-log FILE] [--until-eof]\n";
  return 2;
}

// What `serve_until_stopped` asks of the services.
struct Services {
  FakeMicrosoft& fake;
  std::string base_url() const { return fake.http().base_url(); }
  void write_endpoints(const std::filesystem::path& root) const { fake.write_endpoints(root); }
  std::vector<FakeRequest> requests() const { return fake.http().requests(); }
};

}  // namespace

int main(int argc, char** argv) {
  ServiceOptions service;
  std::uint64_t expires_in = 900;
  std::uint64_t interval = 1;
  std::filesystem::path approve_when;
  std::filesystem::path skin;
  std::filesystem::path cape;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool has_value = i + 1 < argc;
    if (take_service_option(argc, argv, i, service)) continue;
    if (arg == "--expires-in" && has_value) {
      expires_in = std::stoull(argv[++i]);
    } else if (arg == "--interval" && has_value) {
      interval = std::stoull(argv[++i]);
    } else if (arg == "--approve-when" && has_value) {
      approve_when = argv[++i];
    } else if (arg == "--skin" && has_value) {
      skin = argv[++i];
    } else if (arg == "--cape" && has_value) {
      cape = argv[++i];
    } else {
      return usage();
    }
  }
  if (service.tls) return usage();
  block_stop_signals();
  FakeMicrosoft fake;
  fake.device_code(expires_in, interval);
  namespace ms = fake_microsoft;
  fake.http().on("POST", std::string(ms::kTokenPath), [approve_when](const FakeRequest& r) {
    bool device_poll = r.body.find("device_code=") != std::string::npos;
    if (device_poll && !approve_when.empty() && !std::filesystem::exists(approve_when)) {
      return FakeReply::json({{"error", "authorization_pending"}, {"error_description", "..."}},
                             400);
    }
    return FakeReply::json(FakeMicrosoft::token_reply());
  });
  if (!skin.empty())
    fake.http().on("GET", std::string(ms::kSkinPath), FakeReply::text(read_text(skin)));
  if (!cape.empty())
    fake.http().on("GET", std::string(ms::kCapePath), FakeReply::text(read_text(cape)));
  Services services{fake};
  return serve_until_stopped(services, service);
}
