// The game's logs: gzip files of any shape, inflated in pieces and scanned for time stamps.
//
// Parser sources (for the coverage figure): src/instance/gzip_file.cpp src/instance/playtime.cpp

#include <cstddef>

#include "fuzz_target.hpp"
#include "instance/gzip_file.hpp"
#include "instance/playtime.hpp"

namespace brask::fuzz::gzip_log_target {

int test_one_input(const std::uint8_t* data, std::size_t size) {
  brask::fuzz::InputParts input(brask::fuzz::as_text(data, size));
  // A small cap as well as a large one, so the refusal of a log inflating past it is reached.
  std::size_t cap = input.choice() % 2 == 0 ? std::size_t{1} << 20 : 300;
  brask::instance::LogScanner scanner;
  auto outcome = brask::instance::inflate_gzip_bytes(
      input.rest(), cap, [&](std::string_view piece) { scanner.feed(piece); });
  (void)outcome;
  (void)scanner.finish();
  // latest.log is plain text.
  brask::instance::LogScanner plain;
  plain.feed(input.rest());
  (void)plain.finish();
  return 0;
}

}  // namespace brask::fuzz::gzip_log_target

BRASK_FUZZ_TARGET(gzip_log);
