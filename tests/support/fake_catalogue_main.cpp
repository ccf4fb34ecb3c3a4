// The fake catalogues as a program, for black-box runs and benchmarks: prints the base URL on its
// first line and serves until SIGINT or SIGTERM (or, with --until-eof, the end of its standard
// input).
//   brask_fake_catalogue [--latency MS] [--know-every-file] [--api-key KEY]
//                        [--mirror-without-curseforge] [--tls] [--endpoints-into DATA_ROOT]
//                        [--request-log FILE] [--until-eof]
// --endpoints-into writes "endpoints.json" pointing the catalogue endpoints at this server;
// --request-log writes one JSON line per request received when the program ends.
#include <chrono>
#include <iostream>
#include <string>

#include "support/fake_catalogue.hpp"
#include "support/service_program.hpp"

namespace {

int usage() {
  std::cerr << "usage: brask_fake_catalogue [--latency MS] [--know-every-file] [--api-key KEY]\n"
               "         [--mirror-without-curseforge] [--tls] [--endpoints-into DATA_ROOT]\n"
               "         [--request-log FILE] [--until-eof]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  brask::testing::FakeCatalogueOptions options;
  std::string endpoints_into, request_log;
  bool until_eof = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool has_value = i + 1 < argc;
    if (arg == "--latency" && has_value) {
      options.latency = std::chrono::milliseconds(std::stol(argv[++i]));
    } else if (arg == "--know-every-file") {
      options.know_every_file = true;
    } else if (arg == "--api-key" && has_value) {
      options.api_key = argv[++i];
    } else if (arg == "--mirror-without-curseforge") {
      options.mirror_without_curseforge = true;
    } else if (arg == "--tls") {
      options.tls = true;
    } else if (arg == "--endpoints-into" && has_value) {
      endpoints_into = argv[++i];
    } else if (arg == "--request-log" && has_value) {
      request_log = argv[++i];
    } else if (arg == "--until-eof") {
      until_eof = true;
    } else {
      return usage();
    }
  }

  brask::testing::block_stop_signals();
  brask::testing::FakeCatalogue catalogue(options);
  if (!endpoints_into.empty()) catalogue.write_endpoints(endpoints_into);
  std::cout << catalogue.base_url() << std::endl;
  brask::testing::wait_for_stop(until_eof);
  if (!request_log.empty()) brask::testing::write_request_log(request_log, catalogue.requests());
  return 0;
}
