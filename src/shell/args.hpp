#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "shared/json.hpp"
#include "shared/json_text.hpp"
#include "shell/channel.hpp"

namespace brask::shell {

// The shell's rejection of a call whose arguments cannot be read. It is thrown by `Args` and
// caught by the router (never by a component), so no part of the command body runs.
class InvalidArgs {
 public:
  explicit InvalidArgs(std::string text) : text_(std::move(text)) {}
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Converts one argument value to a parameter type, or says why it cannot (the JSON reader's
// reason). Components specialise it for their own records.
template <class T, class Enable = void>
struct ArgReader;

template <>
struct ArgReader<std::string> {
  static std::expected<std::string, std::string> read(const Json& v) {
    if (!v.is_string()) return std::unexpected(shared::invalid_type_text(v, "a string"));
    return v.get<std::string>();
  }
};

template <>
struct ArgReader<bool> {
  static std::expected<bool, std::string> read(const Json& v) {
    if (!v.is_boolean()) return std::unexpected(shared::invalid_type_text(v, "a boolean"));
    return v.get<bool>();
  }
};

template <>
struct ArgReader<double> {
  static std::expected<double, std::string> read(const Json& v) {
    if (!v.is_number()) return std::unexpected(shared::invalid_type_text(v, "f64"));
    return v.get<double>();
  }
};

template <>
struct ArgReader<Json> {
  static std::expected<Json, std::string> read(const Json& v) { return v; }
};

using shared::integer_name;

template <class T>
struct ArgReader<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static std::expected<T, std::string> read(const Json& v) {
    if (v.is_number_unsigned()) {
      auto n = v.get<std::uint64_t>();
      if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        return std::unexpected(shared::invalid_value_text(v, integer_name<T>()));
      }
      return static_cast<T>(n);
    }
    if (v.is_number_integer()) {
      auto n = v.get<std::int64_t>();
      bool fits;
      if constexpr (std::is_unsigned_v<T>) {
        fits = n >= 0 && static_cast<std::uint64_t>(n) <=
                             static_cast<std::uint64_t>(std::numeric_limits<T>::max());
      } else {
        fits = n >= std::numeric_limits<T>::min() && n <= std::numeric_limits<T>::max();
      }
      if (!fits) return std::unexpected(shared::invalid_value_text(v, integer_name<T>()));
      return static_cast<T>(n);
    }
    return std::unexpected(shared::invalid_type_text(v, integer_name<T>()));
  }
};

template <class T>
struct ArgReader<std::vector<T>> {
  static std::expected<std::vector<T>, std::string> read(const Json& v) {
    if (!v.is_array()) return std::unexpected(shared::invalid_type_text(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& item : v) {
      auto r = ArgReader<T>::read(item);
      if (!r) return std::unexpected(r.error());
      out.push_back(std::move(*r));
    }
    return out;
  }
};

// The id of a channel argument, written "__CHANNEL__:<id>" by the caller; nullopt for any other
// value.
std::optional<std::uint64_t> channel_id(const Json& value);

// A call's arguments: one JSON object. Reading a key yields the typed value or rejects the
// call with the invalid-args text. Command bodies read every argument before they act.
class Args {
 public:
  Args(std::string command, Json object, std::shared_ptr<Outlet> outlet = nullptr)
      : command_(std::move(command)), object_(std::move(object)), outlet_(std::move(outlet)) {
    if (!object_.is_object()) object_ = Json::object();
  }

  template <class T>
  T required(std::string_view key) const {
    auto it = object_.find(std::string(key));
    if (it == object_.end()) throw InvalidArgs(missing_text(key));
    auto r = ArgReader<T>::read(*it);
    if (!r) throw InvalidArgs(invalid_text(key, r.error()));
    return std::move(*r);
  }

  // Missing or null gives nullopt.
  template <class T>
  std::optional<T> optional(std::string_view key) const {
    auto it = object_.find(std::string(key));
    if (it == object_.end() || it->is_null()) return std::nullopt;
    auto r = ArgReader<T>::read(*it);
    if (!r) throw InvalidArgs(invalid_text(key, r.error()));
    return std::move(*r);
  }

  // A channel argument, written "__CHANNEL__:<id>" by the caller.
  Channel channel(std::string_view key) const;

  const std::string& command() const { return command_; }
  const Json& raw() const { return object_; }

 private:
  std::string missing_text(std::string_view key) const;
  std::string invalid_text(std::string_view key, std::string_view reason) const;

  std::string command_;
  Json object_;
  std::shared_ptr<Outlet> outlet_;
};

}  // namespace brask::shell
