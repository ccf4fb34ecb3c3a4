/*
 * Checks that each of the six error kinds shows with its own prefix, and that an I/O error carries
 * the operating system's text for its code.
 */
#include "worldmap/error.hpp"

#include <gtest/gtest.h>

namespace brask::worldmap {
namespace {

TEST(WorldMapError, ShowsItsVariantsPrefix) {
  using K = WorldMapError::Kind;
  struct Case {
    K kind;
    std::string text;
  };
  const Case cases[] = {
      {K::Io, "i/o error: x"},
      {K::Nbt, "invalid NBT data: x"},
      {K::Region, "region parse error: x"},
      {K::Unsupported, "unsupported: x"},
      {K::ColorMapping, "color mapping error: x"},
      {K::InvalidArgument, "invalid argument: x"},
  };
  for (const Case& c : cases) EXPECT_EQ((WorldMapError{c.kind, "x"}.text()), c.text);
  // The expected text shows the form os_error_text gives: the system message, then the error
  // number in parentheses.
  EXPECT_EQ(WorldMapError::io(std::make_error_code(std::errc::no_such_file_or_directory)).text(),
            "i/o error: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace brask::worldmap
