#pragma once

// The error of every Modrinth operation: the failed command answers its record.

#include <string>
#include <string_view>

#include "shared/json.hpp"

namespace brask::modrinth {

struct ModrinthError {
  // The names are the record's kinds, spelt as the interface knows them.
  enum class Kind {
    Network,
    Io,
    ChecksumMissmatch,
    UrlParse,
    ChunkLengthMismatch,
    JsonParse,
    Aborted,
    kCount,
  };
  Kind kind = Kind::Network;
  // The HTTP client's, the operating system's, the URL parser's, the JSON reader's or the task's
  // own text, or the mismatch's description; empty for `ChunkLengthMismatch`.
  std::string message;

  std::string_view kind_name() const;
  // The payload's text; "Chunk length mismatch" for the variant without payload.
  std::string display() const;
  // {"kind": ..., "message": the display text}; {"kind": "ChunkLengthMismatch"} alone.
  Json to_record() const;

  bool operator==(const ModrinthError&) const = default;
};

}  // namespace brask::modrinth
