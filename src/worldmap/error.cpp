/*
 * Builds I/O errors from the operating system's text for an error code, and shows any error as its
 * kind's fixed prefix followed by its message.
 */
#include "worldmap/error.hpp"

#include "shared/files.hpp"
#include "shared/kind_table.hpp"

namespace brask::worldmap {

WorldMapError WorldMapError::io(const std::error_code& ec) {
  return {Kind::Io, shared::os_error_text(ec)};
}

std::string WorldMapError::text() const {
  static constexpr auto kPrefixes = shared::kind_table<Kind, std::string_view>({
      {Kind::Io, "i/o error: "},
      {Kind::Nbt, "invalid NBT data: "},
      {Kind::Region, "region parse error: "},
      {Kind::Unsupported, "unsupported: "},
      {Kind::ColorMapping, "color mapping error: "},
      {Kind::InvalidArgument, "invalid argument: "},
  });
  // The prefix table is built once, as a constexpr, and looked up by kind.
  return std::string(kPrefixes[kind]) + message;
}

}  // namespace brask::worldmap
