// The fake game services as a program, for black-box runs and benchmarks: prints the base URL
// on its first line and serves until SIGINT or SIGTERM (or, with --until-eof, the end of its
// standard input).
//   brask_fake_game_services [--assets N] [--asset-size BYTES] [--libraries N]
//                            [--library-size BYTES] [--slow-client MS] [--tls]
//                            [--endpoints-into DATA_ROOT] [--request-log FILE] [--until-eof]
// --slow-client serves every version's client jar that many milliseconds late, so that an
// install's download lasts long enough to be watched; --endpoints-into writes "endpoints.json"
// pointing every service at this server; --request-log writes one JSON line per request
// received when the program ends.
#include <chrono>
#include <iostream>
#include <string>

#include "support/fake_game_services.hpp"
#include "support/service_program.hpp"

namespace {

int usage() {
  std::cerr << "usage: brask_fake_game_services [--assets N] [--asset-size BYTES]\n"
               "         [--libraries N] [--library-size BYTES] [--slow-client MS] [--tls]\n"
               "         [--endpoints-into DATA_ROOT] [--request-log FILE] [--until-eof]\n";
  return 2;
}

// The path on the server of an address it handed out.
std::string path_of(const brask::testing::FakeGameServices& services, const std::string& url) {
  return url.substr(services.base_url().size());
}

void delay_client_jars(brask::testing::FakeGameServices& services,
                       std::chrono::milliseconds delay) {
  auto manifest = brask::Json::parse(*services.file("/meta/mc/game/version_manifest_v2.json"));
  for (const auto& version : manifest["versions"]) {
    auto json = brask::Json::parse(*services.file(path_of(services, version["url"])));
    std::string client = path_of(services, json["downloads"]["client"]["url"]);
    brask::testing::FakeReply reply;
    reply.body = *services.file(client);
    reply.delay = delay;
    services.http().on("GET", client, reply);
  }
}

}  // namespace

int main(int argc, char** argv) {
  brask::testing::FakeGameOptions options;
  brask::testing::ServiceOptions service;
  std::chrono::milliseconds slow_client{0};
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool has_value = i + 1 < argc;
    if (brask::testing::take_service_option(argc, argv, i, service)) continue;
    if (arg == "--assets" && has_value) {
      options.asset_objects = std::stoul(argv[++i]);
    } else if (arg == "--asset-size" && has_value) {
      options.asset_object_size = std::stoul(argv[++i]);
    } else if (arg == "--libraries" && has_value) {
      options.extra_libraries = std::stoul(argv[++i]);
    } else if (arg == "--library-size" && has_value) {
      options.extra_library_size = std::stoul(argv[++i]);
    } else if (arg == "--slow-client" && has_value) {
      slow_client = std::chrono::milliseconds(std::stoul(argv[++i]));
    } else {
      return usage();
    }
  }
  options.tls = service.tls;
  brask::testing::block_stop_signals();
  brask::testing::FakeGameServices services(options);
  if (slow_client.count() > 0) delay_client_jars(services, slow_client);
  return brask::testing::serve_until_stopped(services, service);
}
