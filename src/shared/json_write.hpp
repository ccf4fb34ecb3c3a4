#pragma once

// Writing values and declared records (`Record<T>`, record_fields.hpp) as JSON, the counterpart
// of `JsonRead` (strict_json.hpp): a record gives every key in its key order, an absent optional
// value is null, a UUID is hyphenated in lower case, a text enum is its text and a generic value
// keeps its members' order.

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "shared/json.hpp"
#include "shared/record_fields.hpp"
#include "shared/uuid.hpp"

namespace brask::shared {

// Provided: what the JSON library converts (bool, std::string, numbers), `Uuid`, SortedJson,
// std::optional<T>, std::vector<T>, maps from text, declared records and text enums.
template <class T, class Enable = void>
struct JsonWrite {
  static Json write(const T& value) { return Json(value); }
};

template <class T>
Json to_json(const T& value) {
  return JsonWrite<T>::write(value);
}

template <>
struct JsonWrite<Uuid> {
  static Json write(const Uuid& id) { return id.to_string(); }
};

template <class T>
struct JsonWrite<std::optional<T>> {
  static Json write(const std::optional<T>& value) { return value ? to_json(*value) : Json(); }
};

template <class T>
struct JsonWrite<std::vector<T>> {
  static Json write(const std::vector<T>& items) {
    Json out = Json::array();
    for (const auto& item : items) out.push_back(to_json(item));
    return out;
  }
};

template <class Map>
struct JsonWriteMap {
  static Json write(const Map& map) {
    Json out = Json::object();
    for (const auto& [key, value] : map) out[key] = to_json(value);
    return out;
  }
};

template <class T>
struct JsonWrite<std::map<std::string, T>> : JsonWriteMap<std::map<std::string, T>> {};
template <class T>
struct JsonWrite<std::unordered_map<std::string, T>>
    : JsonWriteMap<std::unordered_map<std::string, T>> {};

template <declared_record T>
struct JsonWrite<T> {
  static Json write(const T& value) {
    Json out = Json::object();
    std::apply(
        [&](const auto&... field) {
          ((out[std::string(field.key)] = to_json(*field.target)), ...);
        },
        record_fields(value));
    return out;
  }
};

template <text_enum T>
struct JsonWrite<T> {
  static Json write(T value) { return std::string(TextEnum<T>::text(value)); }
};

}  // namespace brask::shared
