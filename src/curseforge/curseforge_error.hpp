#pragma once

// The error of every CurseForge request: the failed command answers its record.

#include <string>
#include <string_view>

#include "shared/json.hpp"

namespace brask::curseforge {

struct CurseforgeError {
  enum class Kind { Network, Io, UrlParse, kCount };
  Kind kind = Kind::Network;
  // The HTTP client's, the operating system's or the URL parser's own text.
  std::string message;

  std::string_view kind_name() const;
  // The payload's text with nothing added.
  const std::string& display() const { return message; }
  // {"kind": ..., "message": the display text}.
  Json to_record() const;

  bool operator==(const CurseforgeError&) const = default;
};

}  // namespace brask::curseforge
