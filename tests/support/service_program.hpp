#pragma once

// What the programs of the fake services share: they print their address, serve until SIGINT or
// SIGTERM (or the end of their standard input) and may leave the requests they received in a
// file, one JSON object per line.

#include <filesystem>
#include <vector>

#include "support/fake_http.hpp"

namespace brask::testing {

// Blocks SIGINT and SIGTERM for the whole process; call it before a server starts its threads, so
// that they inherit the mask and the signals reach `wait_for_stop`.
void block_stop_signals();

// Waits for SIGINT or SIGTERM, or, with `until_eof`, for the end of standard input as well.
void wait_for_stop(bool until_eof);

// {"method", "target", "path", "headers": [[name, value], ...], "body"} per line.
void write_request_log(const std::filesystem::path& file, const std::vector<FakeRequest>& requests);

}  // namespace brask::testing
