#pragma once

// The one error of the beat component; every command answers its record.

#include <string>
#include <string_view>
#include <system_error>

#include "shared/json.hpp"

namespace brask::beat {

struct BeatThisError {
  // The names are the record's "kind"; the table in error.cpp names each kind.
  enum class Kind {
    Io,
    ToStr,
    Network,
    AllSourceFailed,
    LibLoader,
    ChecksumMismatch,
    Aborted,
    kCount,
  };
  Kind kind = Kind::Io;
  // Io, Network, LibLoader: the error's text.
  std::string message;

  static BeatThisError of(Kind kind, std::string message = {}) {
    return {kind, std::move(message)};
  }
  static BeatThisError io(const std::error_code& ec);

  std::string_view kind_name() const;
  // The text log lines show.
  std::string display() const;
  // {"kind"} for AllSourceFailed and ChecksumMismatch, otherwise {"kind", "message": text}.
  Json to_record() const;

  bool operator==(const BeatThisError&) const = default;
};

}  // namespace brask::beat
