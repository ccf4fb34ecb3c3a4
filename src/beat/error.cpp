/*
 * Each kind's name, log text and JSON record come from one table, built once from the runtime
 * library's variants and indexed by the kind.
 */
#include "beat/error.hpp"

#include "runtime_library/library_error.hpp"
#include "shared/files.hpp"

namespace brask::beat {
namespace {

namespace rl = runtime_library;

const shared::ErrorVariant& variant(BeatThisError::Kind kind) {
  static constexpr auto kVariants = rl::library_error_variants<BeatThisError::Kind>();
  return kVariants[kind];
}

}  // namespace

// The OS text of the error code becomes the message of an Io error.
BeatThisError BeatThisError::io(const std::error_code& ec) {
  return of(Kind::Io, shared::os_error_text(ec));
}

std::string_view BeatThisError::kind_name() const { return variant(kind).name; }

std::string BeatThisError::display() const { return variant(kind).display(message); }

Json BeatThisError::to_record() const { return variant(kind).record(message); }

}  // namespace brask::beat
