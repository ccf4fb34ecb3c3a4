#include "multiplayer/error.hpp"

#include <fmt/format.h>

#include <array>

#include "shared/error_record.hpp"
#include "shared/files.hpp"

namespace brask::multiplayer {
namespace {

struct Variant {
  std::string_view name;
  // The fixed text of a variant without payload of its own.
  std::string_view text;
  bool has_message;
};

constexpr std::array<Variant, 8> kVariants = {{
    {"Io", "", true},
    {"ToStr", "failed to convert header to a str", true},
    {"Network", "", true},
    {"AllSourceFailed", "The library file could not be downloaded from all sources", false},
    {"LibLoader", "", true},
    {"ChecksumMismatch", "The library file is broken", false},
    {"BraskQuorrel", "", true},
    {"Aborted", "`Abortable` future has been aborted", true},
}};

const Variant& variant(MultiplayerError::Kind kind) { return kVariants[static_cast<size_t>(kind)]; }

}  // namespace

MultiplayerError MultiplayerError::io(const std::error_code& ec) {
  return of(Kind::Io, shared::os_error_text(ec));
}

std::string_view MultiplayerError::kind_name() const { return variant(kind).name; }

std::string MultiplayerError::display() const {
  if (kind == Kind::BraskQuorrel) {
    return fmt::format("Brask Quorrel returned an error (code {}): {}", code, message);
  }
  const auto& v = variant(kind);
  return v.text.empty() ? message : std::string(v.text);
}

Json MultiplayerError::to_record() const {
  const auto& v = variant(kind);
  if (kind == Kind::BraskQuorrel) {
    Json payload = Json::object();
    payload["code"] = code;
    payload["description"] = message;
    return shared::error_record(v.name, payload);
  }
  if (!v.has_message) return shared::error_record(v.name);
  return shared::error_record(v.name, Json(display()));
}

}  // namespace brask::multiplayer
