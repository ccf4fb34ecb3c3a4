#pragma once

// A record's name and keys, declared once beside the record and read by every stored form it has:
// JSON text or values (`JsonRead`, strict_json.hpp), command arguments (`shell::ArgReader`) and
// TOML (`toml::Reader`, toml_fields.hpp); the writers (`to_json`, json_write.hpp, and
// `toml::to_value`) write every key in the same order. Each form supplies the readers of the field
// types and its own texts; the rules are the same everywhere: keys match exactly, a key the record
// does not name is skipped, a missing key fails the read ("missing field `id`") unless the field
// may be missing, a present value must fit its type, and the first fault ends the read.
//
//   template <>
//   struct shared::Record<AssetIndex> {
//     static constexpr std::string_view name = "AssetIndex";  // "expected struct AssetIndex"
//     static auto fields(AssetIndex& v) {
//       return std::tuple{shared::field("size", v.size),                // required
//                         shared::field("sha1", v.sha1),                // std::optional: may be
//                                                                       // missing, null is absent
//                         shared::field_or_default("url", v.url)};      // missing: kept
//     }
//   };
//
// A record is read into a value-initialised `T`, so a field's default is its member initialiser.

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace brask::shared {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// Specialise for a record: `name`, `fields(T&)` returning a std::tuple of `field`s in the
// record's key order and, for a record that must not be written as an array of its values,
// `static constexpr bool as_array = false`.
template <class T>
struct Record;

template <class T>
concept declared_record = requires(T& value) {
  { Record<T>::name } -> std::convertible_to<std::string_view>;
  Record<T>::fields(value);
};

// Whether a record is also read from an array of its field values in key order (the readers'
// default; a shorter array fails with "invalid length N, expected struct <name> with M
// elements").
template <declared_record T>
constexpr bool record_as_array() {
  if constexpr (requires { Record<T>::as_array; }) {
    return Record<T>::as_array;
  } else {
    return true;
  }
}

// One key of a record and the member it is read into (or written from).
template <class T>
struct Field {
  std::string_view key;
  T* target;
  bool required;
};

// A required key; for a std::optional member, a missing key or null leaves it absent.
template <class T>
Field<T> field(std::string_view key, T& target) {
  return {key, &target, !is_optional<T>::value};
}

// A key that may be missing, keeping what `target` already holds; null is read like any other
// value (and so fails for most types).
template <class T>
Field<T> field_or_default(std::string_view key, T& target) {
  return {key, &target, false};
}

// The keys of a record being written; writers only read the members.
template <declared_record T>
auto record_fields(const T& value) {
  return Record<T>::fields(const_cast<T&>(value));
}

// Enumerations written as a text: specialise with `static std::string_view text(T)` and
// `static std::expected<T, std::string> parse(std::string_view)`, which words a wrong text
// ("unknown variant `x`, expected one of ..."); a value that is not a text fails with
// "invalid type: ..., expected string or map".
template <class T>
struct TextEnum;

template <class T>
concept text_enum = requires(std::string_view text, T value) {
  TextEnum<T>::parse(text);
  { TextEnum<T>::text(value) } -> std::convertible_to<std::string_view>;
};

}  // namespace brask::shared
