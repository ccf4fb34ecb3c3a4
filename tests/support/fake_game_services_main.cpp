// The fake game services as a program, for black-box runs and benchmarks: prints the base URL
// on its first line and serves until SIGINT or SIGTERM (or, with --until-eof, the end of its
// standard input).
//   brask_fake_game_services [--assets N] [--asset-size BYTES] [--libraries N]
//                            [--library-size BYTES] [--tls] [--endpoints-into DATA_ROOT]
//                            [--request-log FILE] [--until-eof]
// --endpoints-into writes "endpoints.json" pointing every service at this server; --request-log
// writes one JSON line per request received when the program ends.
#include <iostream>
#include <string>

#include "support/fake_game_services.hpp"
#include "support/service_program.hpp"

namespace {

int usage() {
  std::cerr << "usage: brask_fake_game_services [--assets N] [--asset-size BYTES]\n"
               "         [--libraries N] [--library-size BYTES] [--tls]\n"
               "         [--endpoints-into DATA_ROOT] [--request-log FILE] [--until-eof]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  brask::testing::FakeGameOptions options;
  brask::testing::ServiceOptions service;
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
    } else {
      return usage();
    }
  }
  options.tls = service.tls;
  brask::testing::block_stop_signals();
  brask::testing::FakeGameServices services(options);
  return brask::testing::serve_until_stopped(services, service);
}
