#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "shared/json.hpp"
#include "shared/json_text.hpp"
#include "shared/record_fields.hpp"
#include "shared/uuid.hpp"
#include "shell/args.hpp"

namespace brask::shell {

// UUIDs in any of their four written forms (see `shared::parse_uuid`).
template <>
struct ArgReader<shared::Uuid> {
  static std::expected<shared::Uuid, std::string> read(const Json& v) {
    if (!v.is_string()) return std::unexpected(shared::invalid_type_text(v, "a UUID string"));
    if (auto id = shared::parse_uuid(v.get_ref<const std::string&>())) return *id;
    return std::unexpected(shared::invalid_value_text(v, "a UUID"));
  }
};

struct JsonTraits {
  using Value = Json;
  static bool is_table(const Json& v) { return v.is_object(); }
  static bool is_sequence(const Json& v) { return v.is_array(); }
  static size_t sequence_size(const Json& v) { return v.size(); }
  static const Json& sequence_at(const Json& v, size_t i) { return v[i]; }
  static const Json* find(const Json& v, std::string_view key) {
    auto it = v.find(std::string(key));
    return it == v.end() ? nullptr : &*it;
  }
  template <class Fn>
  static void for_each_item(const Json& v, Fn fn) {
    for (auto it = v.begin(); it != v.end(); ++it) fn(it.key(), it.value());
  }
  static bool is_null(const Json& v) { return v.is_null(); }
  static std::string invalid_type(const Json& v, std::string_view expected) {
    return shared::invalid_type_text(v, expected);
  }
  template <class T>
  static std::expected<T, std::string> read(const Json& v) {
    return ArgReader<T>::read(v);
  }
};

// The fields of a record held in a parsed JSON object (a command argument); the value readers are
// the arguments' own (`ArgReader`), so a field and an argument of one type read alike.
using JsonFields = shared::RecordFields<JsonTraits>;

}  // namespace brask::shell
