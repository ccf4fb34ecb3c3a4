#include "worldmap/error.hpp"

#include "shared/files.hpp"

namespace brask::worldmap {

WorldMapError WorldMapError::io(const std::error_code& ec) {
  return {Kind::Io, shared::os_error_text(ec)};
}

std::string WorldMapError::text() const {
  switch (kind) {
    case Kind::Io:
      return "i/o error: " + message;
    case Kind::Nbt:
      return "invalid NBT data: " + message;
    case Kind::Region:
      return "region parse error: " + message;
    case Kind::Unsupported:
      return "unsupported: " + message;
    case Kind::ColorMapping:
      return "color mapping error: " + message;
    case Kind::InvalidArgument:
      break;
  }
  return "invalid argument: " + message;
}

}  // namespace brask::worldmap
