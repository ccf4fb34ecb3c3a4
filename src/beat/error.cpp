#include "beat/error.hpp"

#include <array>

#include "shared/error_record.hpp"
#include "shared/files.hpp"

namespace brask::beat {
namespace {

struct Variant {
  std::string_view name;
  // The fixed text of a variant without payload of its own.
  std::string_view text;
  bool has_message;
};

constexpr std::array<Variant, 7> kVariants = {{
    {"Io", "", true},
    {"ToStr", "failed to convert header to a str", true},
    {"Network", "", true},
    {"AllSourceFailed", "The library file could not be downloaded from all sources", false},
    {"LibLoader", "", true},
    {"ChecksumMismatch", "The library file is broken", false},
    {"Aborted", "`Abortable` future has been aborted", true},
}};

const Variant& variant(BeatThisError::Kind kind) { return kVariants[static_cast<size_t>(kind)]; }

}  // namespace

BeatThisError BeatThisError::io(const std::error_code& ec) {
  return of(Kind::Io, shared::os_error_text(ec));
}

std::string_view BeatThisError::kind_name() const { return variant(kind).name; }

std::string BeatThisError::display() const {
  const auto& v = variant(kind);
  return v.text.empty() ? message : std::string(v.text);
}

Json BeatThisError::to_record() const {
  const auto& v = variant(kind);
  if (!v.has_message) return shared::error_record(v.name);
  return shared::error_record(v.name, Json(display()));
}

}  // namespace brask::beat
