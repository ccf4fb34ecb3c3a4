/*
 * Maps each CurseforgeError kind to a shared error-variant entry. kind_name and the JSON record
 * are both read from this one function-local table, which is built on first use.
 */
#include "curseforge/curseforge_error.hpp"

#include "shared/error_record.hpp"

namespace brask::curseforge {
namespace {

const shared::ErrorVariant& variant(CurseforgeError::Kind kind) {
  using Kind = CurseforgeError::Kind;
  static constexpr auto kVariants = shared::error_variants<Kind>({
      {Kind::Network, {"Network", "", true}},
      {Kind::Io, {"Io", "", true}},
      {Kind::UrlParse, {"UrlParse", "", true}},
  });
  return kVariants[kind];
}

}  // namespace

std::string_view CurseforgeError::kind_name() const { return variant(kind).name; }

Json CurseforgeError::to_record() const { return variant(kind).record(message); }

}  // namespace brask::curseforge
