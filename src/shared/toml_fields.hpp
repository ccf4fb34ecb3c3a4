#pragma once

// Reading TOML values into typed values and declared records (`Record<T>`, record_fields.hpp),
// with the texts of the JSON readers ("invalid type: string \"x\", expected a boolean", "missing
// field `ip`"), and writing them back. TOML has no null: an optional field is absent when its key
// is missing, and an absent one is not written.

#include <fmt/format.h>

#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "shared/json_text.hpp"
#include "shared/record_fields.hpp"
#include "shared/toml.hpp"
#include "shared/uuid.hpp"

namespace brask::shared::toml {

// Converts one TOML value to T, or says why it cannot. Provided: bool, std::string, `Uuid`,
// integers, std::optional<T>, std::vector<T>, maps from text, declared records and text enums.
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
struct Reader<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static std::expected<T, std::string> read(const Value& v) {
    constexpr std::string_view name = integer_name<T>();
    const Integer* i = v.as_integer();
    if (!i) return std::unexpected(invalid_type_text(v, name));
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
    if (auto n = i->as_u64()) {  // -0 too
      if (*n > max) return std::unexpected(invalid_value_text(v, name));
      return static_cast<T>(*n);
    }
    if (!std::is_signed_v<T> || i->magnitude > max + 1) {
      return std::unexpected(invalid_value_text(v, name));
    }
    // Wraps to the negative value.
    return static_cast<T>(0 - i->magnitude);
  }
};

template <class T>
struct Reader<std::optional<T>> {
  static std::expected<std::optional<T>, std::string> read(const Value& v) {
    auto r = Reader<T>::read(v);
    if (!r) return std::unexpected(std::move(r.error()));
    return std::optional<T>(std::move(*r));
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
      if (!r) return std::unexpected(std::move(r.error()));
      out.push_back(std::move(*r));
    }
    return out;
  }
};

template <class Map>
struct MapReader {
  static std::expected<Map, std::string> read(const Value& v) {
    const Table* t = v.as_table();
    if (!t) return std::unexpected(invalid_type_text(v, "a map"));
    Map out;
    for (const auto& entry : t->entries()) {
      auto r = Reader<typename Map::mapped_type>::read(entry.value);
      if (!r) return std::unexpected(std::move(r.error()));
      out.insert_or_assign(entry.key, std::move(*r));
    }
    return out;
  }
};

template <class T>
struct Reader<std::map<std::string, T>> : MapReader<std::map<std::string, T>> {};
template <class T>
struct Reader<std::unordered_map<std::string, T>> : MapReader<std::unordered_map<std::string, T>> {
};

// A declared record: a table read key by key in the record's key order, or (unless the record
// says otherwise) an array of exactly its field values.
template <declared_record T>
struct Reader<T> {
  static std::expected<T, std::string> read(const Value& v) {
    T out{};
    auto fields = Record<T>::fields(out);
    constexpr size_t count = std::tuple_size_v<decltype(fields)>;
    const Array* items = record_as_array<T>() ? v.as_array() : nullptr;
    if (!v.is_table() && !items) {
      return std::unexpected(invalid_type_text(v, fmt::format("struct {}", Record<T>::name)));
    }
    if (items && items->size() != count) {
      return std::unexpected(fmt::format("invalid length {}, expected struct {} with {} element{}",
                                         items->size(), Record<T>::name, count,
                                         count == 1 ? "" : "s"));
    }
    std::optional<std::string> error;
    size_t index = 0;
    auto take = [&]<class F>(const Field<F>& field) {
      if (error) return;
      const Value* item = items ? &(*items)[index++] : v.as_table()->find(field.key);
      if (!item) {
        if (field.required) error = fmt::format("missing field `{}`", field.key);
        return;
      }
      auto r = Reader<F>::read(*item);
      if (!r) {
        error = std::move(r.error());
        return;
      }
      *field.target = std::move(*r);
    };
    std::apply([&](const auto&... field) { (take(field), ...); }, fields);
    if (error) return std::unexpected(std::move(*error));
    return out;
  }
};

// An enumeration written as a text (`TextEnum<T>`).
template <text_enum T>
struct Reader<T> {
  static std::expected<T, std::string> read(const Value& v) {
    const std::string* text = v.as_string();
    if (!text) return std::unexpected(invalid_type_text(v, "string or map"));
    return TextEnum<T>::parse(*text);
  }
};

// Converts a value to TOML. Provided: bool, std::string, `Uuid`, integers, std::vector<T> (a list
// of records becomes an array of tables), maps from text, declared records (a table, keys in key
// order, absent optional members left out) and text enums.
template <class T, class Enable = void>
struct Writer;

template <class T>
Value to_value(const T& value) {
  return Writer<T>::write(value);
}

template <class T>
struct Writer<T, std::enable_if_t<std::is_same_v<T, bool> || std::is_same_v<T, std::string>>> {
  static Value write(const T& value) { return value; }
};

template <>
struct Writer<Uuid> {
  static Value write(const Uuid& id) { return id.to_string(); }
};

template <class T>
struct Writer<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static Value write(T n) {
    if (n >= 0) return Value::from_u64(static_cast<std::uint64_t>(n));
    return Integer{true, 0 - static_cast<std::uint64_t>(n)};
  }
};

template <class T>
struct Writer<std::vector<T>> {
  static Value write(const std::vector<T>& items) {
    Array out;
    for (const auto& item : items) out.push_back(to_value(item));
    return out;
  }
};

template <class Map>
struct MapWriter {
  static Value write(const Map& map) {
    Table out;
    for (const auto& [key, value] : map) out.insert(key, to_value(value));
    return out;
  }
};

template <class T>
struct Writer<std::map<std::string, T>> : MapWriter<std::map<std::string, T>> {};
template <class T>
struct Writer<std::unordered_map<std::string, T>> : MapWriter<std::unordered_map<std::string, T>> {
};

template <declared_record T>
struct Writer<T> {
  static Value write(const T& value) { return table(value); }
  static Table table(const T& value) {
    Table out;
    auto put = [&]<class F>(const Field<F>& field) {
      if constexpr (is_optional<F>::value) {
        if (*field.target) out.insert(std::string(field.key), to_value(**field.target));
      } else {
        out.insert(std::string(field.key), to_value(*field.target));
      }
    };
    std::apply([&](const auto&... field) { (put(field), ...); }, record_fields(value));
    return out;
  }
};

// A declared record as a table (a whole document, or a section to place).
template <declared_record T>
Table to_table(const T& value) {
  return Writer<T>::table(value);
}

template <text_enum T>
struct Writer<T> {
  static Value write(T value) { return std::string(TextEnum<T>::text(value)); }
};

}  // namespace brask::shared::toml
