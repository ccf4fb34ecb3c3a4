#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "shared/record_fields.hpp"
#include "shared/toml.hpp"
#include "shared/uuid.hpp"

namespace brask::shared::toml {

// Converts one TOML value to a field type, or says why it cannot, in the words of the JSON
// readers ("invalid type: string \"x\", expected a boolean").
template <class T, class Enable = void>
struct Reader;

template <>
struct Reader<bool> {
  static std::expected<bool, std::string> read(const Value& v) {
    if (const bool* b = v.as_boolean()) return *b;
    return std::unexpected(invalid_type_text(v, "a boolean"));
  }
};

template <>
struct Reader<std::string> {
  static std::expected<std::string, std::string> read(const Value& v) {
    if (const std::string* s = v.as_string()) return *s;
    return std::unexpected(invalid_type_text(v, "a string"));
  }
};

template <>
struct Reader<Uuid> {
  static std::expected<Uuid, std::string> read(const Value& v) {
    const std::string* s = v.as_string();
    if (!s) return std::unexpected(invalid_type_text(v, "a UUID string"));
    if (auto id = parse_uuid(*s)) return *id;
    return std::unexpected(invalid_value_text(v, "a UUID"));
  }
};

template <class T>
struct Reader<T, std::enable_if_t<std::is_unsigned_v<T> && !std::is_same_v<T, bool>>> {
  static std::expected<T, std::string> read(const Value& v) {
    constexpr std::string_view name = sizeof(T) == 1   ? "u8"
                                      : sizeof(T) == 2 ? "u16"
                                      : sizeof(T) == 4 ? "u32"
                                                       : "u64";
    const Integer* i = v.as_integer();
    if (!i) return std::unexpected(invalid_type_text(v, name));
    auto n = i->as_u64();
    if (!n || *n > std::numeric_limits<T>::max()) {
      return std::unexpected(invalid_value_text(v, name));
    }
    return static_cast<T>(*n);
  }
};

template <class T>
struct Reader<std::vector<T>> {
  static std::expected<std::vector<T>, std::string> read(const Value& v) {
    const Array* a = v.as_array();
    if (!a) return std::unexpected(invalid_type_text(v, "a sequence"));
    std::vector<T> out;
    out.reserve(a->size());
    for (const auto& item : *a) {
      auto r = Reader<T>::read(item);
      if (!r) return std::unexpected(r.error());
      out.push_back(std::move(*r));
    }
    return out;
  }
};

struct Traits {
  using Value = toml::Value;
  static bool is_table(const Value& v) { return v.is_table(); }
  static bool is_sequence(const Value& v) { return v.is_array(); }
  static size_t sequence_size(const Value& v) { return v.as_array()->size(); }
  static const Value& sequence_at(const Value& v, size_t i) { return (*v.as_array())[i]; }
  static const Value* find(const Value& v, std::string_view key) { return v.as_table()->find(key); }
  template <class Fn>
  static void for_each_item(const Value& v, Fn fn) {
    for (const auto& e : v.as_table()->entries()) fn(e.key, e.value);
  }
  // TOML has no null: an absent value is a missing key.
  static bool is_null(const Value&) { return false; }
  static std::string invalid_type(const Value& v, std::string_view expected) {
    return invalid_type_text(v, expected);
  }
  template <class T>
  static std::expected<T, std::string> read(const Value& v) {
    return Reader<T>::read(v);
  }
};

// The fields of a record stored as a TOML table (header table, inline table or dotted keys).
using Fields = RecordFields<Traits>;

}  // namespace brask::shared::toml
