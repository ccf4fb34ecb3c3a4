/*
 * Gives each ModrinthError kind one entry of a shared error-variant table, and answers the kind's
 * name, display text and error record from that same entry.
 */
#include "modrinth/modrinth_error.hpp"

#include "shared/error_record.hpp"

namespace brask::modrinth {
namespace {

const shared::ErrorVariant& variant(ModrinthError::Kind kind) {
  using Kind = ModrinthError::Kind;
  // Only ChunkLengthMismatch has its own text and a false flag; the six other kinds share an empty
  // text and true.
  static constexpr auto kVariants = shared::error_variants<Kind>({
      {Kind::Network, {"Network", "", true}},
      {Kind::Io, {"Io", "", true}},
      {Kind::ChecksumMissmatch, {"ChecksumMissmatch", "", true}},
      {Kind::UrlParse, {"UrlParse", "", true}},
      {Kind::ChunkLengthMismatch, {"ChunkLengthMismatch", "Chunk length mismatch", false}},
      {Kind::JsonParse, {"JsonParse", "", true}},
      {Kind::Aborted, {"Aborted", "", true}},
  });
  return kVariants[kind];
}

}  // namespace

std::string_view ModrinthError::kind_name() const { return variant(kind).name; }

std::string ModrinthError::display() const { return variant(kind).display(message); }

Json ModrinthError::to_record() const { return variant(kind).record(message); }

}  // namespace brask::modrinth
