#pragma once

#include <fmt/format.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace brask::shared {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// Reads a record field by field from a parsed value (a JSON object or a TOML table), with the
// rules every stored record of the launcher shares: keys match exactly, a key the record does not
// name is skipped, a missing key keeps the field's default (or fails the read when the field is
// required), a present value must fit its type, and the first failure ends the read.
//
// `Traits` adapts one value model: `Value`, `is_table`, `is_sequence`, `sequence_size`,
// `sequence_at`, `find`, `for_each_item`, `is_null`, `invalid_type` and `read<T>`.
template <class Traits>
class RecordFields {
 public:
  using Value = typename Traits::Value;
  using traits_type = Traits;

  // `record` names the record in the texts ("struct Config"). With a `sequence_length`, the
  // record is also accepted as a sequence of exactly that many field values in declaration order;
  // the reads must then come in that order.
  RecordFields(const Value& value, std::string_view record, size_t sequence_length = 0) {
    if (Traits::is_table(value)) {
      value_ = &value;
    } else if (sequence_length > 0 && Traits::is_sequence(value)) {
      size_t n = Traits::sequence_size(value);
      if (n != sequence_length) {
        error_ = fmt::format("invalid length {}, expected {} with {} elements", n, record,
                             sequence_length);
      } else {
        value_ = &value;
        sequence_ = true;
      }
    } else {
      error_ = Traits::invalid_type(value, record);
    }
  }

  // A missing key keeps `out`; for an optional field a missing key (or null) leaves it absent.
  template <class T>
  void read(std::string_view key, T& out) {
    take(key, out, false, default_reader<T>());
  }
  // A missing key fails the read with "missing field `key`".
  template <class T>
  void require(std::string_view key, T& out) {
    take(key, out, true, default_reader<T>());
  }
  // As above with a reader of one's own: `read(const Value&) -> std::expected<T, std::string>`
  // (for an optional field, of its value type).
  template <class T, class Fn>
  void read_with(std::string_view key, T& out, Fn read) {
    take(key, out, false, std::move(read));
  }
  template <class T, class Fn>
  void require_with(std::string_view key, T& out, Fn read) {
    take(key, out, true, std::move(read));
  }

  const std::optional<std::string>& error() const { return error_; }
  // Success, or the first failure of the reads so far.
  std::expected<void, std::string> finish() const {
    if (error_) return std::unexpected(*error_);
    return {};
  }

  // A reader of sequences whose elements `read` reads.
  template <class Fn>
  static auto list_of(Fn read) {
    return [read](const Value& v) {
      using R = typename std::invoke_result_t<Fn, const Value&>::value_type;
      std::expected<std::vector<R>, std::string> out{std::in_place};
      if (!Traits::is_sequence(v))
        return decltype(out)(std::unexpect, Traits::invalid_type(v, "a sequence"));
      size_t n = Traits::sequence_size(v);
      for (size_t i = 0; i < n; ++i) {
        auto item = read(Traits::sequence_at(v, i));
        if (!item) return decltype(out)(std::unexpect, item.error());
        out->push_back(std::move(*item));
      }
      return out;
    };
  }

  // A reader of maps from text into `Map` whose values `read` reads.
  template <class Map, class Fn>
  static auto map_of(Fn read) {
    return [read](const Value& v) {
      std::expected<Map, std::string> out{std::in_place};
      if (!Traits::is_table(v))
        return decltype(out)(std::unexpect, Traits::invalid_type(v, "a map"));
      Traits::for_each_item(v, [&](const std::string& key, const Value& item) {
        if (!out) return;
        auto r = read(item);
        if (!r) {
          out = std::unexpected(r.error());
        } else {
          out->insert_or_assign(key, std::move(*r));
        }
      });
      return out;
    };
  }

 private:
  template <class T>
  static auto default_reader() {
    if constexpr (is_optional<T>::value) {
      return [](const Value& v) { return Traits::template read<typename T::value_type>(v); };
    } else {
      return [](const Value& v) { return Traits::template read<T>(v); };
    }
  }

  const Value* next(std::string_view key) {
    if (sequence_) return &Traits::sequence_at(*value_, index_++);
    return Traits::find(*value_, key);
  }

  template <class T, class Fn>
  void take(std::string_view key, T& out, bool required, Fn read) {
    if (error_) return;
    const Value* v = next(key);
    if (!v) {
      if (required) {
        error_ = fmt::format("missing field `{}`", key);
      } else if constexpr (is_optional<T>::value) {
        out.reset();
      }
      return;
    }
    if constexpr (is_optional<T>::value) {
      if (Traits::is_null(*v)) {
        out.reset();
        return;
      }
    }
    auto r = read(*v);
    if (!r) {
      error_ = r.error();
      return;
    }
    out = std::move(*r);
  }

  const Value* value_ = nullptr;
  bool sequence_ = false;
  size_t index_ = 0;
  std::optional<std::string> error_;
};

}  // namespace brask::shared
