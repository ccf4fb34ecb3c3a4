/*
 * Names JSON values as the launcher's reader error texts show them, and writes doubles as
 * exponent-free decimals. `describe` is one template serving both JSON flavours: the public `Json`
 * and `SortedJson` overloads forward to it. The `invalid_*_text` functions wrap its result in the
 * fixed "invalid type/value: …, expected …" wording. Floats inside a description go through
 * `float_text`, so a number reads the same in every message.
 */
#include "shared/json_text.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace brask::shared {
namespace {

template <class J>
std::string describe(const J& value) {
  switch (value.type()) {
    case J::value_t::null:
      return "null";
    case J::value_t::boolean:
      return fmt::format("boolean `{}`", value.template get<bool>());
    case J::value_t::number_integer:
      return fmt::format("integer `{}`", value.template get<std::int64_t>());
    case J::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.template get<std::uint64_t>());
    case J::value_t::number_float:
      return fmt::format("floating point `{}`", float_text(value.template get<double>()));
    case J::value_t::string:
      // Dumping the text again as JSON quotes and escapes it: a"b is shown as "a\"b".
      return fmt::format("string {}", J(value.template get<std::string>()).dump());
    case J::value_t::array:
      return "sequence";
    case J::value_t::object:
      return "map";
    case J::value_t::binary:
      return "byte array";
    // A discarded value has no wording of its own and falls through to "unit value".
    case J::value_t::discarded:
      break;
  }
  return "unit value";
}

}  // namespace

std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Zero is settled before the digit walk so its sign survives: negative zero gives "-0.0".
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  // fmt writes the shortest digits that read back the same, sometimes with an exponent
  // ("1.8446744073709552e+19", "1e-07"); the readers' texts never use one.
  std::string shortest = fmt::format("{}", value);
  std::string out;
  size_t pos = 0;
  if (shortest[0] == '-') {
    out.push_back('-');
    pos = 1;
  }
  size_t e = shortest.find('e');
  size_t mantissa_end = e == std::string::npos ? shortest.size() : e;
  std::string digits;
  long point = -1;  // digits before the decimal point
  for (size_t i = pos; i < mantissa_end; ++i) {
    if (shortest[i] == '.') {
      point = static_cast<long>(digits.size());
    } else {
      digits.push_back(shortest[i]);
    }
  }
  if (point < 0) point = static_cast<long>(digits.size());
  // The exponent moves the point: "1e-07" gives digits "1" and point 1 - 7 = -6.
  if (e != std::string::npos) point += std::atol(shortest.c_str() + e + 1);
  size_t lead = 0;
  while (lead + 1 < digits.size() && digits[lead] == '0') ++lead;
  // Leading zeros go, keeping at least one digit, and the point moves left by as many.
  digits.erase(0, lead);
  point -= static_cast<long>(lead);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // A point at or before the first digit is padded with zeros after "0.": point -6 gives
  // "0.0000001".
  if (point <= 0) {
    out += "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  } else if (static_cast<size_t>(point) >= digits.size()) {
    out += digits + std::string(static_cast<size_t>(point) - digits.size(), '0') + ".0";
  } else {
    out += digits.substr(0, static_cast<size_t>(point)) + "." +
           digits.substr(static_cast<size_t>(point));
  }
  return out;
}

std::string describe_json_value(const Json& value) { return describe(value); }
std::string describe_json_value(const SortedJson& value) { return describe(value); }

std::string invalid_type_message(std::string_view described, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", described, expected);
}
std::string invalid_value_message(std::string_view described, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", described, expected);
}

std::string invalid_type_text(const Json& value, std::string_view expected) {
  return invalid_type_message(describe(value), expected);
}
std::string invalid_type_text(const SortedJson& value, std::string_view expected) {
  return invalid_type_message(describe(value), expected);
}

std::string invalid_value_text(const Json& value, std::string_view expected) {
  return invalid_value_message(describe(value), expected);
}
std::string invalid_value_text(const SortedJson& value, std::string_view expected) {
  return invalid_value_message(describe(value), expected);
}

}  // namespace brask::shared
