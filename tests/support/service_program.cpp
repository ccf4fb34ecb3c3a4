/*
 * Shared helpers for fake-service programs: they parse common options, wait for SIGINT, SIGTERM or
 * the end of standard input, and dump the requests received as JSON lines. block_stop_signals must
 * run before any thread starts. Every thread then inherits the mask, so sigwait in wait_for_stop
 * takes the signal instead of its default action ending the process.
 */
#include "support/service_program.hpp"

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "shared/json.hpp"

namespace brask::testing {
namespace {

sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

bool take_service_option(int argc, char** argv, int& i, ServiceOptions& options) {
  std::string arg = argv[i];
  // Options that take a value match only when a value follows; otherwise the argument is reported
  // as not taken.
  bool has_value = i + 1 < argc;
  if (arg == "--tls") {
    options.tls = true;
  } else if (arg == "--endpoints-into" && has_value) {
    // Advances `i` past the consumed value.
    options.endpoints_into = argv[++i];
  } else if (arg == "--request-log" && has_value) {
    options.request_log = argv[++i];
  } else if (arg == "--until-eof") {
    options.until_eof = true;
  } else {
    return false;
  }
  return true;
}

void block_stop_signals() {
  sigset_t set = stop_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void wait_for_stop(bool until_eof) {
  if (until_eof) {
    std::thread([] {
      std::string ignored;
      while (std::getline(std::cin, ignored)) {
      }
      // End of input becomes a SIGTERM, so the single sigwait below handles both ways of stopping.
      kill(getpid(), SIGTERM);
    }).detach();
  }
  sigset_t set = stop_signals();
  int received = 0;
  sigwait(&set, &received);
}

void write_request_log(const std::filesystem::path& file,
                       const std::vector<FakeRequest>& requests) {
  std::ofstream log(file);
  for (const auto& r : requests) {
    Json headers = Json::array();
    // Headers become an array of pairs, keeping their order and any repeated names.
    for (const auto& [name, value] : r.headers) headers.push_back({name, value});
    // Each request is one compact JSON line, and `replace` puts replacement characters for invalid
    // UTF-8 in bodies instead of throwing.
    log << Json{{"method", r.method},
                {"target", r.target},
                {"path", r.path},
                {"headers", headers},
                {"body", r.body}}
               .dump(-1, ' ', false, Json::error_handler_t::replace)
        << "\n";
  }
}

}  // namespace brask::testing
