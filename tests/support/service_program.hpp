#pragma once

// What the programs of the fake services share: they print their address, serve until SIGINT or
// SIGTERM (or the end of their standard input) and may leave the requests they received in a
// file, one JSON object per line.

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "support/fake_http.hpp"

namespace brask::testing {

// The options every such program takes.
struct ServiceOptions {
  bool tls = false;
  // Writes "endpoints.json" pointing the services at the program into this data root.
  std::string endpoints_into;
  // Writes the requests received into this file when the program ends.
  std::string request_log;
  // Ends with the end of standard input as well.
  bool until_eof = false;
};

// Takes the argument at `i` (and its value, moving `i` past it) when it is one of the options
// above: --tls, --endpoints-into DATA_ROOT, --request-log FILE, --until-eof.
bool take_service_option(int argc, char** argv, int& i, ServiceOptions& options);

// Blocks SIGINT and SIGTERM for the whole process; call it before a server starts its threads, so
// that they inherit the mask and the signals reach `wait_for_stop`.
void block_stop_signals();

// Waits for SIGINT or SIGTERM, or, with `until_eof`, for the end of standard input as well.
void wait_for_stop(bool until_eof);

// {"method", "target", "path", "headers": [[name, value], ...], "body"} per line.
void write_request_log(const std::filesystem::path& file, const std::vector<FakeRequest>& requests);

// Points a data root at the services when asked, prints their address, serves until stopped and
// leaves the request log when asked. Call `block_stop_signals` before the services start.
template <class Services>
int serve_until_stopped(Services& services, const ServiceOptions& options) {
  if (!options.endpoints_into.empty()) services.write_endpoints(options.endpoints_into);
  std::cout << services.base_url() << std::endl;
  wait_for_stop(options.until_eof);
  if (!options.request_log.empty()) write_request_log(options.request_log, services.requests());
  return 0;
}

}  // namespace brask::testing
