/*
 * Implements the table container and the serializer. A Table keeps entries in insertion order and
 * adds a hash index once it grows; a private Writer walks the tree depth first, putting each
 * table's plain keys under its header before recursing into sub-tables and arrays of tables. Texts
 * are checked for UTF-8 while being written, and the first failure drops the whole output. The
 * describe and invalid-text helpers route TOML values through their JSON counterparts so messages
 * match the JSON readers.
 */
#include "shared/toml.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "shared/json_text.hpp"
#include "shared/utf8.hpp"

namespace brask::shared::toml {

// The special members are defined here, where Entry and Value are complete types.
Table::Table() = default;
Table::Table(const Table&) = default;
Table::Table(Table&&) noexcept = default;
Table& Table::operator=(const Table&) = default;
Table& Table::operator=(Table&&) noexcept = default;
Table::~Table() = default;

std::optional<std::size_t> Table::position(std::string_view key) const {
  // The index is built only once kIndexFrom entries exist; below that a linear scan is used.
  if (!index_.empty()) {
    auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    return it->second;
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].key == key) return i;
  }
  return std::nullopt;
}

const Value* Table::find(std::string_view key) const {
  auto at = position(key);
  // The pointer stays valid only until the next insert, which may reallocate entries_.
  return at ? &entries_[*at].value : nullptr;
}

Value* Table::find(std::string_view key) {
  auto at = position(key);
  return at ? &entries_[*at].value : nullptr;
}

Value& Table::insert(std::string key, Value value) {
  entries_.push_back(Entry{std::move(key), std::move(value)});
  // At the 16th entry every existing key is indexed at once; each later insert adds just its own
  // key.
  if (entries_.size() == kIndexFrom) {
    for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].key, i);
  } else if (entries_.size() > kIndexFrom) {
    index_.emplace(entries_.back().key, entries_.size() - 1);
  }
  return entries_.back().value;
}

std::optional<std::uint64_t> Integer::as_u64() const {
  // -0 has magnitude 0 and so passes as 0; only a nonzero negative has no unsigned value.
  if (negative && magnitude != 0) return std::nullopt;
  return magnitude;
}

// ---------------------------------------------------------------------------------------------
// Writing

namespace {

// Bytes below 0x20 and DEL cannot stand raw in a basic string and must be written as escapes.
bool needs_escape(unsigned char c) { return c < 0x20 || c == 0x7f; }

bool is_bare_key(std::string_view key) {
  if (key.empty()) return false;
  for (char c : key) {
    bool bare = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '_' || c == '-';
    if (!bare) return false;
  }
  return true;
}

std::string format_float(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  std::string text = fmt::format("{}", d);
  // fmt prints 1.0 as "1", which would read back as an integer, so ".0" restores the float;
  // exponent forms such as "1e+20" are already floats.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

// A text between double quotes when nothing in it needs escaping; a literal string between single
// quotes when it holds backslashes or double quotes (Windows paths stay readable); otherwise an
// escaped basic string.
std::string quote_string(std::string_view text) {
  bool quote_or_backslash = false, single = false, control = false;
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') quote_or_backslash = true;
    if (c == '\'') single = true;
    if (needs_escape(c)) control = true;
  }
  // For example a b stays "a b", C:\dir becomes 'C:\dir', and a text holding both a single and a
  // double quote, or any control byte, falls through to escaping.
  if (!quote_or_backslash && !control) return fmt::format("\"{}\"", text);
  if (!single && !control) return fmt::format("'{}'", text);
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (needs_escape(c)) {
          out += fmt::format("\\u{:04X}", c);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string format_key(std::string_view key) {
  return is_bare_key(key) ? std::string(key) : quote_string(key);
}

bool is_table_array(const Value& v) {
  const Array* a = v.as_array();
  // An empty array is not a table array, so it is written inline as [] under its key.
  if (!a || a->empty()) return false;
  for (const auto& item : *a) {
    if (!item.is_table()) return false;
  }
  return true;
}

class Writer {
 public:
  std::expected<std::string, std::string> run(const Table& root) {
    std::vector<std::string> path;
    table(root, path, false);
    // Any UTF-8 error discards the text built so far.
    if (error_) return std::unexpected(*error_);
    return std::move(out_);
  }

 private:
  void check_text(std::string_view text) {
    // Only the first bad text is recorded; writing goes on, but its output is never returned.
    if (!error_ && !is_valid_utf8(text)) error_ = "a text of the document is not valid UTF-8";
  }

  // Joins the path with dots, quoting keys that are not bare: {"a", "b c"} gives a."b c".
  std::string header_path(const std::vector<std::string>& path) {
    std::string out;
    for (const auto& k : path) {
      check_text(k);
      if (!out.empty()) out.push_back('.');
      out += format_key(k);
    }
    return out;
  }

  void table(const Table& t, std::vector<std::string>& path, bool array_element) {
    bool has_lines = false, has_tables = false;
    for (const auto& e : t.entries()) {
      bool sub = e.value.is_table() || is_table_array(e.value);
      (sub ? has_tables : has_lines) = true;
    }
    // The root never gets a header; another table gets one when it is an array element, has plain
    // keys, or has no sub-tables, so an empty table still appears as [name], while one holding
    // only sub-tables is implied by their headers.
    if (array_element || (!path.empty() && (has_lines || !has_tables))) {
      // The blank line separates each header from what precedes it but is not put at the very
      // start.
      if (!out_.empty()) out_.push_back('\n');
      const char* open = array_element ? "[[" : "[";
      const char* close = array_element ? "]]" : "]";
      out_ += fmt::format("{}{}{}\n", open, header_path(path), close);
    }
    for (const auto& e : t.entries()) {
      if (e.value.is_table() || is_table_array(e.value)) continue;
      check_text(e.key);
      out_ += format_key(e.key);
      out_ += " = ";
      out_ += value(e.value, true);
      out_.push_back('\n');
    }
    for (const auto& e : t.entries()) {
      // Every key is pushed, but only table and table-array values recurse; the pop restores the
      // current table's path on return.
      path.push_back(e.key);
      if (const Table* sub = e.value.as_table()) {
        table(*sub, path, false);
      } else if (is_table_array(e.value)) {
        // Each element of a table array becomes its own [[path]] block, in order.
        for (const auto& item : *e.value.as_array()) table(*item.as_table(), path, true);
      }
      path.pop_back();
    }
  }

  std::string value(const Value& v, bool line_value) {
    switch (v.type()) {
      case Value::Type::String:
        check_text(*v.as_string());
        return quote_string(*v.as_string());
      case Value::Type::Integer: {
        const Integer& i = *v.as_integer();
        // Sign and magnitude are printed separately, so 18446744073709551615 and
        // -9223372036854775808 both round-trip; -0 is written as 0.
        return fmt::format("{}{}", i.negative && i.magnitude != 0 ? "-" : "", i.magnitude);
      }
      case Value::Type::Float:
        return format_float(*v.as_float());
      case Value::Type::Boolean:
        return *v.as_boolean() ? "true" : "false";
      case Value::Type::DateTime:
        return v.as_datetime()->text;
      case Value::Type::Array: {
        const Array& a = *v.as_array();
        // Short arrays and arrays nested in another value stay on one line; a key's array of two
        // or more goes one element per line, indented four spaces, with a trailing comma.
        if (a.size() < 2 || !line_value) {
          std::string out = "[";
          for (size_t i = 0; i < a.size(); ++i) {
            if (i) out += ", ";
            out += value(a[i], false);
          }
          return out + "]";
        }
        std::string out = "[\n";
        for (const auto& item : a) out += "    " + value(item, false) + ",\n";
        return out + "]";
      }
      case Value::Type::Table: {
        const Table& t = *v.as_table();
        // Tables reach this point only inside arrays written as values or inside inline tables, so
        // they are written inline as { k = v, ... }.
        if (t.empty()) return "{}";
        std::string out = "{ ";
        for (size_t i = 0; i < t.entries().size(); ++i) {
          const auto& e = t.entries()[i];
          check_text(e.key);
          if (i) out += ", ";
          out += format_key(e.key) + " = " + value(e.value, false);
        }
        return out + " }";
      }
    }
    return {};
  }

  std::string out_;
  std::optional<std::string> error_;
};

}  // namespace

// Each call uses a fresh Writer, so no output or error carries over.
std::expected<std::string, std::string> write(const Table& root) { return Writer().run(root); }

// ---------------------------------------------------------------------------------------------
// Texts

std::string describe_value(const Value& value) {
  // Every kind but dates has a JSON counterpart, which words it as the JSON readers do.
  switch (value.type()) {
    case Value::Type::String:
      return describe_json_value(Json(*value.as_string()));
    case Value::Type::Integer: {
      const Integer& i = *value.as_integer();
      // Non-negative integers go through as unsigned, so values above the signed range are
      // described exactly.
      if (!i.negative) return describe_json_value(Json(i.magnitude));
      // The magnitude of a negative TOML integer is at most 2^63.
      return describe_json_value(Json(static_cast<std::int64_t>(0 - i.magnitude)));
    }
    case Value::Type::Float:
      return describe_json_value(Json(*value.as_float()));
    case Value::Type::Boolean:
      return describe_json_value(Json(*value.as_boolean()));
    case Value::Type::DateTime:
      return fmt::format("datetime `{}`", value.as_datetime()->text);
    case Value::Type::Array:
      return describe_json_value(Json::array());
    case Value::Type::Table:
      return describe_json_value(Json::object());
  }
  return "value";
}

std::string invalid_type_text(const Value& value, std::string_view expected) {
  return invalid_type_message(describe_value(value), expected);
}

std::string invalid_value_text(const Value& value, std::string_view expected) {
  return invalid_value_message(describe_value(value), expected);
}

}  // namespace brask::shared::toml
