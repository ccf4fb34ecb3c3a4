#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shared/json.hpp"
#include "shared/strict_json.hpp"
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
// reason). Arguments are read as the JSON record reader reads any value (`shared::JsonRead`,
// strict_json.hpp): declared records and text enums included, with the same texts. Specialise it
// only for an argument that is read differently from every stored form.
template <class T, class Enable = void>
struct ArgReader {
  static std::expected<T, std::string> read(const Json& v) {
    return shared::with_error_text(shared::read_json_value<T>(v));
  }
};

// The argument as it was sent, keys in their order.
template <>
struct ArgReader<Json> {
  static std::expected<Json, std::string> read(const Json& v) { return v; }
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
