#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include "shared/json.hpp"

namespace brask::shared {

// How a value is named in the texts of the JSON readers ("integer `5`", "string \"a\"", "map"),
// so that every reader of the launcher words a wrong value the same way.
std::string describe_json_value(const Json& value);
std::string describe_json_value(const SortedJson& value);

// "invalid type: <described value>, expected <expected>".
std::string invalid_type_text(const Json& value, std::string_view expected);
std::string invalid_type_text(const SortedJson& value, std::string_view expected);

// "invalid value: <described value>, expected <expected>".
std::string invalid_value_text(const Json& value, std::string_view expected);
std::string invalid_value_text(const SortedJson& value, std::string_view expected);

// The same two texts for a value already described (readers of other value models, such as
// TOML and the positioned JSON nodes, describe their values first).
std::string invalid_type_message(std::string_view described, std::string_view expected);
std::string invalid_value_message(std::string_view described, std::string_view expected);

// A floating-point number as the readers show it: the shortest digits that read back to the
// same number, written out without exponent, with ".0" when there is no fraction ("21.0",
// "18446744073709552000.0", "0.0000001").
std::string float_text(double value);

// The integer names the JSON readers use in their texts ("u8", "i64", ...).
template <class T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<T, bool>) return "bool";
  constexpr bool s = std::is_signed_v<T>;
  switch (sizeof(T)) {
    case 1:
      return s ? "i8" : "u8";
    case 2:
      return s ? "i16" : "u16";
    case 4:
      return s ? "i32" : "u32";
    default:
      return s ? "i64" : "u64";
  }
}

}  // namespace brask::shared
