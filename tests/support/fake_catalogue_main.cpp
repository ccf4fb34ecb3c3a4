// The fake catalogues as a program, for black-box runs and benchmarks: prints the base URL on its
// first line and serves until SIGINT or SIGTERM (or, with --until-eof, the end of its standard
// input).
//   brask_fake_catalogue [--latency MS] [--know-every-file] [--api-key KEY]
//                        [--mirror-without-curseforge] [--tls] [--endpoints-into DATA_ROOT]
//                        [--request-log FILE] [--until-eof] [--seed FILE]
// --endpoints-into writes "endpoints.json" pointing the catalogue endpoints at this server;
// --request-log writes one JSON line per request received when the program ends; --seed reads a
// seed document (see `seed_fake_catalogue`).
#include <chrono>
#include <fstream>
#include <iostream>
#include <string>

#include "support/fake_catalogue.hpp"
#include "support/service_program.hpp"

namespace {

int usage() {
  std::cerr << "usage: brask_fake_catalogue [--latency MS] [--know-every-file] [--api-key KEY]\n"
               "         [--mirror-without-curseforge] [--tls] [--endpoints-into DATA_ROOT]\n"
               "         [--request-log FILE] [--until-eof] [--seed FILE]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  brask::testing::FakeCatalogueOptions options;
  brask::testing::ServiceOptions service;
  std::string seed;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool has_value = i + 1 < argc;
    if (brask::testing::take_service_option(argc, argv, i, service)) continue;
    if (arg == "--latency" && has_value) {
      options.latency = std::chrono::milliseconds(std::stol(argv[++i]));
    } else if (arg == "--know-every-file") {
      options.know_every_file = true;
    } else if (arg == "--api-key" && has_value) {
      options.api_key = argv[++i];
    } else if (arg == "--mirror-without-curseforge") {
      options.mirror_without_curseforge = true;
    } else if (arg == "--seed" && has_value) {
      seed = argv[++i];
    } else {
      return usage();
    }
  }
  options.tls = service.tls;
  brask::testing::block_stop_signals();
  brask::testing::FakeCatalogue catalogue(options);
  if (!seed.empty()) {
    std::ifstream in(seed);
    brask::testing::seed_fake_catalogue(catalogue, brask::Json::parse(in));
  }
  return brask::testing::serve_until_stopped(catalogue, service);
}
