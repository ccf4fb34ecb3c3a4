#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "shared/json.hpp"
#include "shared/kind_table.hpp"

namespace brask::shared {

// Adds the entry "kind" with the variant's name to an error record under construction.
void serialize_error_kind(Json& record, std::string_view kind);

// The error record a failed command answers with: {"kind": kind} or {"kind": kind, "message":
// message}. A variant without payload passes nullopt.
Json error_record(std::string_view kind, std::optional<Json> message = std::nullopt);

// One variant of a component's error enum, as its table row: the name, and the fixed text a
// variant without payload displays, or the prefix a variant with payload puts before it.
struct ErrorVariant {
  std::string_view name;
  std::string_view text;
  bool has_payload = false;
  // A variant without payload whose record still carries its fixed text as "message".
  bool text_in_record = false;

  static constexpr ErrorVariant with_fixed_message(std::string_view name, std::string_view text) {
    return {name, text, false, true};
  }

  // The text log lines show.
  std::string display(std::string_view payload) const {
    return has_payload ? std::string(text) + std::string(payload) : std::string(text);
  }
  // {"kind": name} for a variant without payload, else {"kind": name, "message": payload}: the
  // payload alone, without the display prefix. A variant with a fixed message carries its text.
  Json record(std::string_view payload) const {
    if (has_payload) return error_record(name, Json(std::string(payload)));
    if (text_in_record) return error_record(name, Json(std::string(text)));
    return error_record(name);
  }
};

// No two variants of an error share a name.
constexpr std::string_view kind_row_text(const ErrorVariant& variant) { return variant.name; }

// A component's error variants, keyed by its `Kind` and checked as the program is compiled:
//   constexpr auto kVariants = shared::error_variants<Kind>({
//       {Kind::Io, {"Io", "", true}},
//       {Kind::BadPack, {"BadPack", "Bad Pack", false}},
//   });
// `kVariants[kind]` is the kind's variant.
template <class E, std::size_t N>
using ErrorVariants = KindTable<E, ErrorVariant, N>;

template <class E, std::size_t N>
consteval ErrorVariants<E, N> error_variants(const KindRow<E, ErrorVariant> (&rows)[N]) {
  return kind_table(rows);
}

}  // namespace brask::shared
