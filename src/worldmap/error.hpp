#pragma once

#include <expected>
#include <string>
#include <system_error>

namespace brask::worldmap {

// The error of every fallible world-map operation. Each variant carries one text and shows as
// its fixed prefix followed by that text; the content component passes the whole display text
// on to the interface.
struct WorldMapError {
  enum class Kind {
    Io,               // "i/o error: {}"
    Nbt,              // "invalid NBT data: {}"
    Region,           // "region parse error: {}"
    Unsupported,      // "unsupported: {}"
    ColorMapping,     // "color mapping error: {}"
    InvalidArgument,  // "invalid argument: {}"
    kCount,
  };
  Kind kind;
  std::string message;

  // An I/O failure shown as the operating system's text for it.
  static WorldMapError io(const std::error_code& ec);

  // The prefix of the variant followed by the message.
  std::string text() const;

  bool operator==(const WorldMapError&) const = default;
};

// The `ColorMapping` error of `text`, as a failed result.
inline std::unexpected<WorldMapError> mapping_error(std::string text) {
  return std::unexpected(WorldMapError{WorldMapError::Kind::ColorMapping, std::move(text)});
}

}  // namespace brask::worldmap
