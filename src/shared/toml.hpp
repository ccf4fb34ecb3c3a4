#pragma once

// Our own TOML reader and writer. The settings and instance files have an exact written layout,
// and their unsigned 64-bit values (up to 18446744073709551615) must round-trip, which TOML's
// signed integers and the packaged library cannot do.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace brask::shared::toml {

class Value;
struct Entry;

// A table keeps its keys in the order they were inserted; the writer lays them out in that order.
class Table {
 public:
  Table();
  Table(const Table&);
  Table(Table&&) noexcept;
  Table& operator=(const Table&);
  Table& operator=(Table&&) noexcept;
  ~Table();

  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  // Appends an entry; the key must not be present yet.
  Value& insert(std::string key, Value value);

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  friend class Parser;
  // How the reader met the table; TOML forbids defining a table twice, extending an inline table
  // and reopening with a header a table that dotted keys made.
  enum class Origin : std::uint8_t { Implicit, Header, Dotted, Inline };

  // Positions of the keys once a table has many, so that reading a document with a great number
  // of keys takes time in proportion to it (a linear search per key made a 4 MiB file take
  // minutes).
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const noexcept {
      return std::hash<std::string_view>{}(key);
    }
  };
  static constexpr std::size_t kIndexFrom = 16;
  std::optional<std::size_t> position(std::string_view key) const;

  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>> index_;
  Origin origin_ = Origin::Header;
};

using Array = std::vector<Value>;

// A TOML integer with the unsigned 64-bit range on the positive side: magnitude and sign.
struct Integer {
  bool negative = false;
  std::uint64_t magnitude = 0;

  // The value when it is not negative.
  std::optional<std::uint64_t> as_u64() const;
  bool operator==(const Integer&) const = default;
};

// Dates and times are only carried through as their text; the launcher reads none.
struct DateTime {
  enum class Kind { OffsetDateTime, LocalDateTime, LocalDate, LocalTime };
  Kind kind;
  std::string text;
  bool operator==(const DateTime&) const = default;
};

class Value {
 public:
  enum class Type { String, Integer, Float, Boolean, DateTime, Array, Table };

  Value(std::string s) : data_(std::move(s)) {}
  Value(const char* s) : data_(std::string(s)) {}
  Value(Integer i) : data_(i) {}
  Value(double d) : data_(d) {}
  Value(bool b) : data_(b) {}
  Value(DateTime d) : data_(std::move(d)) {}
  Value(Array a) : data_(std::move(a)) {}
  Value(Table t) : data_(std::move(t)) {}
  static Value from_u64(std::uint64_t n) { return Value(Integer{false, n}); }

  Type type() const { return static_cast<Type>(data_.index()); }
  bool is_table() const { return type() == Type::Table; }
  bool is_array() const { return type() == Type::Array; }

  const std::string* as_string() const { return std::get_if<std::string>(&data_); }
  const Integer* as_integer() const { return std::get_if<Integer>(&data_); }
  const double* as_float() const { return std::get_if<double>(&data_); }
  const bool* as_boolean() const { return std::get_if<bool>(&data_); }
  const DateTime* as_datetime() const { return std::get_if<DateTime>(&data_); }
  const Array* as_array() const { return std::get_if<Array>(&data_); }
  Array* as_array() { return std::get_if<Array>(&data_); }
  const Table* as_table() const { return std::get_if<Table>(&data_); }
  Table* as_table() { return std::get_if<Table>(&data_); }

 private:
  friend class Parser;
  std::variant<std::string, Integer, double, bool, DateTime, Array, Table> data_;
  bool table_array_ = false;  // an array made by [[header]] lines, which later ones may extend
};

struct Entry {
  std::string key;
  Value value;
};

// Which revision of the notation a document is read by. TOML 1.1 adds inline tables spread over
// several lines (with comments and a trailing comma), the escapes \e and \xHH, and times without
// seconds; mod descriptors are written to it, the launcher's own files to 1.0.
enum class Edition { V1_0, V1_1 };

// Parses a TOML document. A leading byte-order mark is skipped; LF and CRLF line ends are both
// accepted. The error is "TOML parse error at line L, column C: <what>".
std::expected<Table, std::string> parse(std::string_view text, Edition edition = Edition::V1_0);

// Writes a document: each table's plain keys directly under its header, then its sub-tables,
// depth first, in insertion order; one empty line before every header; a table holding only
// sub-tables gets no header of its own. Arrays of two or more elements span several lines.
// Fails only on text that is not valid UTF-8.
std::expected<std::string, std::string> write(const Table& root);

// How a value is named in the readers' texts, in the words of the JSON readers ("string \"a\"",
// "integer `5`", "map"), so that every reader of the launcher words a wrong value the same way.
std::string describe_value(const Value& value);
std::string invalid_type_text(const Value& value, std::string_view expected);
std::string invalid_value_text(const Value& value, std::string_view expected);

}  // namespace brask::shared::toml
