#pragma once

// Strict reading of JSON records: the launcher's files, version files, service replies, command
// arguments and the settings' exchange form are read into typed records with the JSON reader's
// own texts ("missing field `id` at line 1 column 2", "duplicate field `id`", "invalid type:
// integer `5`, expected a string", "trailing characters", "recursion limit exceeded"), which
// users see in error records.
//
// The generic JSON library cannot do this: it keeps no positions, silently merges repeated
// keys and words its errors its own way. So a document is parsed here into `JsonNode`s that
// keep every member (repeated keys too) and the positions the texts need, and records are read
// from those nodes member by member in document order, so that the first fault in the text is
// the one reported. A generic value (a command argument) is read the same way, without
// positions.
//
// A record declares its name and keys once (`shared::Record`, record_fields.hpp); that is all
// it takes to read it here, from TOML (toml_fields.hpp) and as a command argument:
//
//   template <>
//   struct shared::Record<AssetIndex> {
//     static constexpr std::string_view name = "AssetIndex";
//     static auto fields(AssetIndex& v) {
//       return std::tuple{shared::field("size", v.size), shared::field("sha1", v.sha1),
//                         shared::field_or_default("url", v.url)};
//     }
//   };
//
//   std::expected<AssetIndex, JsonError> r = read_json_text<AssetIndex>(text);
//   r.error().text()  // "missing field `size` at line 1 column 12"
//
// Values of other shapes (tagged variants, checked texts) specialise `JsonRead<T>` themselves.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "shared/json.hpp"
#include "shared/json_text.hpp"
#include "shared/record_fields.hpp"
#include "shared/uuid.hpp"

namespace brask::shared {

// Where the reader stopped: the line (from 1) and the number of bytes read on that line. A
// value that did not come from text (read from a generic value) has line 0.
struct JsonPosition {
  std::size_t line = 0;
  std::size_t column = 0;

  bool operator==(const JsonPosition&) const = default;
};

struct JsonError {
  std::string message;
  JsonPosition position;

  // The message followed by " at line L column C"; the message alone without a position.
  std::string text() const;

  bool operator==(const JsonError&) const = default;
};

// One JSON value of a parsed document, with what the reader's texts need: members in document
// order with repeated keys kept, and positions. A document that breaks off keeps everything
// read before the fault; the fault itself is a `Broken` node or the error after the last
// element of a container, so readers meet it exactly where the text went wrong.
class JsonNode {
 public:
  enum class Kind : std::uint8_t {
    Null,
    Boolean,
    Signed,
    Unsigned,
    Float,
    String,
    Array,
    Object,
    Broken
  };
  struct Member;

  JsonNode();
  JsonNode(const JsonNode& other);
  JsonNode(JsonNode&& other) noexcept;
  JsonNode& operator=(const JsonNode& other);
  JsonNode& operator=(JsonNode&& other) noexcept;
  ~JsonNode();

  // A value that did not come from text: errors about it carry no position.
  static JsonNode from_value(const SortedJson& value);
  static JsonNode from_value(const Json& value);

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }
  bool is_string() const { return kind_ == Kind::String; }
  bool is_array() const { return kind_ == Kind::Array; }
  bool is_object() const { return kind_ == Kind::Object; }

  bool boolean() const { return kind_ == Kind::Boolean && slot_.boolean; }
  // Signed: always negative.
  std::int64_t signed_value() const { return kind_ == Kind::Signed ? slot_.signed_value : 0; }
  std::uint64_t unsigned_value() const {
    return kind_ == Kind::Unsigned ? slot_.unsigned_value : 0;
  }
  double float_value() const { return kind_ == Kind::Float ? slot_.float_value : 0; }
  const std::string& string() const;
  const std::vector<JsonNode>& items() const;
  const std::vector<Member>& members() const;

  // The syntax error inside or right after this value's elements, if the text broke there.
  const JsonError* syntax_error() const;

  // The node as a generic value; a repeated key keeps its last value. Fails with the syntax
  // error of a broken value.
  std::expected<SortedJson, JsonError> to_value() const;

  // How the reader's texts name this value ("integer `5`", "map", ...).
  std::string describe() const;

  // "invalid type: <this value>, expected <expected>" where the reader noticed it (a broken
  // value gives its syntax error instead).
  JsonError invalid_type(std::string_view expected) const;
  // "invalid value: <this value>, expected <expected>".
  JsonError invalid_value(std::string_view expected) const;
  // A reader's own message about this value, placed after it.
  JsonError error(std::string message) const;

  // Positions: before the value (the reader has stopped in front of it) and after it.
  JsonPosition start() const { return start_.position(); }
  JsonPosition end() const;

 private:
  friend class JsonParser;
  friend class JsonDocument;
  template <class J>
  static JsonNode from_generic(const J& value);
  JsonPosition type_error_position() const;

  // A document holds one node per value, so a node is kept small (24 bytes): a list of a
  // million nulls must not cost far more memory (and page faults) than its bytes. A scalar's
  // value and the parts of the other kinds share one slot; positions are held in 32 bits each (a
  // line or column past that reads as its largest value), and a value that is not a container
  // ends on the line it starts on, so only the end's column is kept (a container's end is kept
  // with its elements).
  struct Place {
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    Place() = default;
    Place(JsonPosition p) : line(narrow(p.line)), column(narrow(p.column)) {}
    JsonPosition position() const { return {line, column}; }
    static std::uint32_t narrow(std::size_t n) {
      constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
      return n > kMax ? kMax : static_cast<std::uint32_t>(n);
    }
  };
  // The text, the elements and the error (Broken: why it could not be read; Array or Object: the
  // error right after its last element, and where the container ends) live apart, made only for
  // the nodes that have them: a document of a million plain values must not move and hold a
  // million empty containers.
  struct Parts;
  union Slot {
    bool boolean;
    std::int64_t signed_value;
    std::uint64_t unsigned_value;
    double float_value;
    Parts* parts = nullptr;  // String, Array, Object and Broken; owned by the node
  };
  static bool has_parts(Kind kind) {
    return kind == Kind::String || kind == Kind::Array || kind == Kind::Object ||
           kind == Kind::Broken;
  }
  const Parts* parts_or_null() const { return has_parts(kind_) ? slot_.parts : nullptr; }
  // Only for a node whose kind has parts.
  Parts& parts();
  void release();
  // The other node's value and parts, which it no longer owns; this node holds nothing before.
  void take(JsonNode& other) noexcept;
  void set_end(JsonPosition end);

  Slot slot_;
  Place start_;
  std::uint32_t end_column_ = 0;
  Kind kind_ = Kind::Null;
  bool complete_ = true;
  const std::optional<JsonError>& error_of() const;
};

struct JsonNode::Member {
  std::string key;
  JsonPosition after_key;  // where a repeated key is reported
  JsonNode value;
};

// A whole text read as JSON. Parsing never fails as such: a fault becomes part of the tree
// (see `JsonNode`), so that a record reader reports the first fault in the text, whether it is
// a wrong member or broken syntax. Nesting deeper than 128 levels fails with "recursion limit
// exceeded"; the text is read as bytes, strings must be UTF-8.
class JsonDocument {
 public:
  static JsonDocument parse(std::string_view text);

  const JsonNode& root() const { return root_; }
  // "trailing characters" when anything but white space follows the value; checked after the
  // value has been read, as the reader does.
  const std::optional<JsonError>& trailing() const { return trailing_; }

 private:
  friend class JsonParser;
  JsonNode root_;
  std::optional<JsonError> trailing_;
};

// Reading a node as a typed value. Declared records need nothing more (see the top of this file);
// specialise it for values of other shapes.
// Provided: std::string ("a string"), bool ("a boolean"), every integer type ("i32", "u64", ...;
// out of range is an invalid value, a fraction an invalid type), double ("f64"), `Uuid`,
// SortedJson (anything), std::optional<T> (null is absent), std::vector<T> ("a sequence"), maps
// from text ("a map"; a repeated key keeps its last value), declared records and text enums.
template <class T, class Enable = void>
struct JsonRead;

template <class T>
std::expected<T, JsonError> read_json(const JsonNode& node) {
  return JsonRead<T>::read(node);
}

// Parses `text` and reads it whole as T, then checks that nothing but white space follows.
template <class T>
std::expected<T, JsonError> read_json_text(std::string_view text) {
  JsonDocument document = JsonDocument::parse(text);
  auto value = JsonRead<T>::read(document.root());
  if (!value) return value;
  if (document.trailing()) return std::unexpected(*document.trailing());
  return value;
}

// Reads a generic value as T (no positions in the texts).
template <class T>
std::expected<T, JsonError> read_json_value(const SortedJson& value) {
  return JsonRead<T>::read(JsonNode::from_value(value));
}
template <class T>
std::expected<T, JsonError> read_json_value(const Json& value) {
  return JsonRead<T>::read(JsonNode::from_value(value));
}

// The value, or the error as its text: for callers whose errors are texts (a generic value's
// errors have no position anyway).
template <class T>
std::expected<T, std::string> with_error_text(std::expected<T, JsonError> result) {
  if (!result) return std::unexpected(result.error().text());
  return std::move(*result);
}

// One member of a record as the record reader below takes it: its key, whether a missing key is
// an error, and how its value is read into the record.
struct JsonField {
  std::string_view key;
  bool required = true;
  std::function<std::optional<JsonError>(const JsonNode&)> read;
};

// Reads `node` as the record `name` with the given members, in the reader's way: an object
// whose members are matched by exact key in document order (unknown keys skipped, a repeated
// member fails with "duplicate field `<key>`", a missing required one with "missing field
// `<key>`") or, with `as_array`, an array of the members' values in their order ("invalid
// length N, expected struct <name> with M elements"). Anything else fails with "invalid type:
// ..., expected struct <name>". The fields write into their targets as they are read; on
// failure the targets hold whatever was read before the fault.
std::expected<void, JsonError> read_record(const JsonNode& node, std::string_view name,
                                           std::span<const JsonField> fields, bool as_array);

// A declared record (`Record<T>`, record_fields.hpp).
template <declared_record T>
struct JsonRead<T> {
  static std::expected<T, JsonError> read(const JsonNode& node) {
    T value{};
    auto fields = std::apply(
        [](const auto&... field) { return std::vector<JsonField>{json_field(field)...}; },
        Record<T>::fields(value));
    auto ok = read_record(node, Record<T>::name, fields, record_as_array<T>());
    if (!ok) return std::unexpected(std::move(ok.error()));
    return value;
  }

 private:
  template <class F>
  static JsonField json_field(const Field<F>& field) {
    return {field.key, field.required,
            [target = field.target](const JsonNode& node) -> std::optional<JsonError> {
              auto value = JsonRead<F>::read(node);
              if (!value) return std::move(value.error());
              *target = std::move(*value);
              return std::nullopt;
            }};
  }
};

// A variant of an enumeration as the reader takes it: its name as a text, or an object of one
// member whose key is the name and whose value is the variant's payload. Anything else fails with
// "invalid type: ..., expected string or map" or "invalid value: ..., expected map with a single
// key".
struct VariantNode {
  std::string_view name;
  const JsonNode* payload = nullptr;  // the member's value in the object form
};
std::expected<VariantNode, JsonError> read_variant_node(const JsonNode& node);

// An enumeration written as a text (`TextEnum<T>`, record_fields.hpp); the object form
// {"<name>": null} names a variant too.
template <text_enum T>
struct JsonRead<T> {
  static std::expected<T, JsonError> read(const JsonNode& node) {
    auto variant = read_variant_node(node);
    if (!variant) return std::unexpected(std::move(variant.error()));
    const JsonNode& at = variant->payload ? *variant->payload : node;
    auto value = TextEnum<T>::parse(variant->name);
    if (!value) return std::unexpected(at.error(std::move(value.error())));
    if (variant->payload && !at.is_null()) return std::unexpected(at.invalid_type("unit"));
    return std::move(*value);
  }
};

// ---- provided readers ----

template <>
struct JsonRead<std::string> {
  static std::expected<std::string, JsonError> read(const JsonNode& node) {
    if (!node.is_string()) return std::unexpected(node.invalid_type("a string"));
    return node.string();
  }
};

// A path is written as its text. Every path read from outside (command arguments and the records
// they carry included) comes through here, so this is where a NUL is refused: the system would
// cut the path there and act on another file than the one named.
template <>
struct JsonRead<std::filesystem::path> {
  static std::expected<std::filesystem::path, JsonError> read(const JsonNode& node) {
    if (!node.is_string()) return std::unexpected(node.invalid_type("a string"));
    if (node.string().find('\0') != std::string::npos) {
      return std::unexpected(node.error("the path contains a NUL character"));
    }
    return std::filesystem::path(node.string());
  }
};

template <>
struct JsonRead<bool> {
  static std::expected<bool, JsonError> read(const JsonNode& node) {
    if (node.kind() != JsonNode::Kind::Boolean) {
      return std::unexpected(node.invalid_type("a boolean"));
    }
    return node.boolean();
  }
};

template <>
struct JsonRead<double> {
  static std::expected<double, JsonError> read(const JsonNode& node) {
    switch (node.kind()) {
      case JsonNode::Kind::Float:
        return node.float_value();
      case JsonNode::Kind::Signed:
        return static_cast<double>(node.signed_value());
      case JsonNode::Kind::Unsigned:
        return static_cast<double>(node.unsigned_value());
      default:
        return std::unexpected(node.invalid_type("f64"));
    }
  }
};

template <class T>
struct JsonRead<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static std::expected<T, JsonError> read(const JsonNode& node) {
    constexpr auto name = integer_name<T>();
    if (node.kind() == JsonNode::Kind::Unsigned) {
      if (node.unsigned_value() > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        return std::unexpected(node.invalid_value(name));
      }
      return static_cast<T>(node.unsigned_value());
    }
    if (node.kind() == JsonNode::Kind::Signed) {
      if constexpr (std::is_unsigned_v<T>) {
        return std::unexpected(node.invalid_value(name));
      } else {
        if (node.signed_value() < std::numeric_limits<T>::min()) {
          return std::unexpected(node.invalid_value(name));
        }
        return static_cast<T>(node.signed_value());
      }
    }
    return std::unexpected(node.invalid_type(name));
  }
};

// UUIDs in any of their four written forms (see `parse_uuid`).
template <>
struct JsonRead<Uuid> {
  static std::expected<Uuid, JsonError> read(const JsonNode& node) {
    if (!node.is_string()) return std::unexpected(node.invalid_type("a UUID string"));
    if (auto id = parse_uuid(node.string())) return *id;
    return std::unexpected(node.invalid_value("a UUID"));
  }
};

template <>
struct JsonRead<SortedJson> {
  static std::expected<SortedJson, JsonError> read(const JsonNode& node) { return node.to_value(); }
};

template <class T>
struct JsonRead<std::optional<T>> {
  static std::expected<std::optional<T>, JsonError> read(const JsonNode& node) {
    if (node.is_null()) return std::optional<T>();
    auto value = JsonRead<T>::read(node);
    if (!value) return std::unexpected(std::move(value.error()));
    return std::optional<T>(std::move(*value));
  }
};

template <class T>
struct JsonRead<std::vector<T>> {
  static std::expected<std::vector<T>, JsonError> read(const JsonNode& node) {
    if (!node.is_array()) return std::unexpected(node.invalid_type("a sequence"));
    std::vector<T> out;
    out.reserve(node.items().size());
    for (const auto& item : node.items()) {
      auto value = JsonRead<T>::read(item);
      if (!value) return std::unexpected(std::move(value.error()));
      out.push_back(std::move(*value));
    }
    if (const JsonError* broken = node.syntax_error()) return std::unexpected(*broken);
    return out;
  }
};

template <class Map>
struct JsonReadMap {
  static std::expected<Map, JsonError> read(const JsonNode& node) {
    if (!node.is_object()) return std::unexpected(node.invalid_type("a map"));
    Map out;
    for (const auto& member : node.members()) {
      auto value = JsonRead<typename Map::mapped_type>::read(member.value);
      if (!value) return std::unexpected(std::move(value.error()));
      out.insert_or_assign(member.key, std::move(*value));
    }
    if (const JsonError* broken = node.syntax_error()) return std::unexpected(*broken);
    return out;
  }
};

template <class T>
struct JsonRead<std::map<std::string, T>> : JsonReadMap<std::map<std::string, T>> {};
template <class T>
struct JsonRead<std::unordered_map<std::string, T>>
    : JsonReadMap<std::unordered_map<std::string, T>> {};

}  // namespace brask::shared
