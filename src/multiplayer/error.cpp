/*
 * Turns a MultiplayerError into the text shown in log lines and the JSON record a command answers.
 * Each kind other than BraskQuorrel takes its name, display text and record shape from a table
 * built by library_error_variants. BraskQuorrel is handled by hand in both methods because it
 * carries the library's numeric code beside its description.
 */
#include "multiplayer/error.hpp"

#include <fmt/format.h>

#include "runtime_library/library_error.hpp"
#include "shared/error_record.hpp"
#include "shared/files.hpp"

namespace brask::multiplayer {
namespace {

// Only BraskQuorrel's entry is given here; the other kinds' entries come from
// library_error_variants. The table is a function-local static, so it is built once and indexed by
// kind.
const shared::ErrorVariant& variant(MultiplayerError::Kind kind) {
  using Kind = MultiplayerError::Kind;
  static constexpr auto kVariants = runtime_library::library_error_variants<Kind>(
      {{Kind::BraskQuorrel, {"BraskQuorrel", "", true}}});
  return kVariants[kind];
}

}  // namespace

MultiplayerError MultiplayerError::io(const std::error_code& ec) {
  return of(Kind::Io, shared::os_error_text(ec));
}

std::string_view MultiplayerError::kind_name() const { return variant(kind).name; }

std::string MultiplayerError::display() const {
  if (kind == Kind::BraskQuorrel) {
    // For example, code -3 with "bad state" gives "Brask Quorrel returned an error (code -3): bad
    // state", which is the text the pump test expects in its error line.
    return fmt::format("Brask Quorrel returned an error (code {}): {}", code, message);
  }
  return variant(kind).display(message);
}

Json MultiplayerError::to_record() const {
  const auto& v = variant(kind);
  if (kind == Kind::BraskQuorrel) {
    // The code and description sit nested under "message", not at the top level of the record,
    // e.g. {"kind":"BraskQuorrel","message":{"code":-2,"description":"invalid UTF-8 string"}}.
    Json payload = Json::object();
    payload["code"] = code;
    payload["description"] = message;
    return shared::error_record(v.name, payload);
  }
  return v.record(message);
}

}  // namespace brask::multiplayer
