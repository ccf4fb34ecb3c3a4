#pragma once

// The one error of the multiplayer component; every command answers its record.

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "shared/json.hpp"

namespace brask::multiplayer {

struct MultiplayerError {
  // The names are the record's "kind"; the table in error.cpp names each kind.
  enum class Kind {
    Io,
    ToStr,
    Network,
    AllSourceFailed,
    LibLoader,
    ChecksumMismatch,
    BraskQuorrel,
    Aborted,
    kCount,
  };
  Kind kind = Kind::Io;
  // Io, Network, LibLoader: the error's text; BraskQuorrel: the code's description.
  std::string message;
  // BraskQuorrel: the library's result code.
  std::int32_t code = 0;

  static MultiplayerError of(Kind kind, std::string message = {}) {
    return {kind, std::move(message), 0};
  }
  static MultiplayerError io(const std::error_code& ec);
  static MultiplayerError brask_quorrel(std::int32_t code, std::string description) {
    return {Kind::BraskQuorrel, std::move(description), code};
  }

  std::string_view kind_name() const;
  // The text log lines show.
  std::string display() const;
  // {"kind"} for AllSourceFailed and ChecksumMismatch; {"kind", "message": {"code",
  // "description"}} for BraskQuorrel; otherwise {"kind", "message": text}.
  Json to_record() const;

  bool operator==(const MultiplayerError&) const = default;
};

}  // namespace brask::multiplayer
