#include "beat/error.hpp"

#include <array>

#include "runtime_library/library_error.hpp"
#include "shared/files.hpp"

namespace brask::beat {
namespace {

namespace rl = runtime_library;

// In the order of `BeatThisError::Kind`.
constexpr auto kVariants = rl::library_error_variants();
static_assert(kVariants.size() == static_cast<size_t>(BeatThisError::Kind::Aborted) + 1);

const shared::ErrorVariant& variant(BeatThisError::Kind kind) {
  return kVariants[static_cast<size_t>(kind)];
}

}  // namespace

BeatThisError BeatThisError::io(const std::error_code& ec) {
  return of(Kind::Io, shared::os_error_text(ec));
}

std::string_view BeatThisError::kind_name() const { return variant(kind).name; }

std::string BeatThisError::display() const { return variant(kind).display(message); }

Json BeatThisError::to_record() const { return variant(kind).record(message); }

}  // namespace brask::beat
