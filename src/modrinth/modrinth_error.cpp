#include "modrinth/modrinth_error.hpp"

#include <array>

#include "shared/error_record.hpp"

namespace brask::modrinth {
namespace {

constexpr std::array<shared::ErrorVariant, 7> kVariants = {{
    {"Network", "", true},
    {"Io", "", true},
    {"ChecksumMissmatch", "", true},
    {"UrlParse", "", true},
    {"ChunkLengthMismatch", "Chunk length mismatch", false},
    {"JsonParse", "", true},
    {"Aborted", "", true},
}};

const shared::ErrorVariant& variant(ModrinthError::Kind kind) {
  return kVariants[static_cast<size_t>(kind)];
}

}  // namespace

std::string_view ModrinthError::kind_name() const { return variant(kind).name; }

std::string ModrinthError::display() const { return variant(kind).display(message); }

Json ModrinthError::to_record() const { return variant(kind).record(message); }

}  // namespace brask::modrinth
