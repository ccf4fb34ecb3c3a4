/*
 * Builds the rejection texts that Args throws and reads channel arguments. channel_id accepts only
 * a string made of the prefix and a decimal id that fills the rest. channel looks up the key,
 * throws InvalidArgs when it is missing or unreadable, and otherwise binds the id to the call's
 * outlet.
 */
#include "shell/args.hpp"

#include <fmt/format.h>

#include <charconv>

namespace brask::shell {

std::string Args::missing_text(std::string_view key) const {
  // The missing-key reason is wrapped in the invalid-args form, so both rejections start alike.
  return invalid_text(key, fmt::format("command {} missing required key {}", command_, key));
}

std::string Args::invalid_text(std::string_view key, std::string_view reason) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason);
}

std::optional<std::uint64_t> channel_id(const Json& value) {
  static constexpr std::string_view kPrefix = "__CHANNEL__:";
  if (!value.is_string()) return std::nullopt;
  std::string_view text = value.get_ref<const std::string&>();
  if (!text.starts_with(kPrefix)) return std::nullopt;
  text.remove_prefix(kPrefix.size());
  std::uint64_t id = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  // Rejects an id that overflows 64 bits, trailing text ("__CHANNEL__:12x"), or nothing after the
  // prefix.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return id;
}

Channel Args::channel(std::string_view key) const {
  auto it = object_.find(std::string(key));
  if (it == object_.end()) throw InvalidArgs(missing_text(key));
  auto id = channel_id(*it);
  bool ok = id.has_value();
  if (!ok) {
    // The message echoes a string as written and any other value as its JSON dump.
    throw InvalidArgs(
        invalid_text(key, fmt::format("invalid channel value `{}`, expected a string in the "
                                      "`__CHANNEL__:ID` format",
                                      it->is_string() ? it->get<std::string>() : it->dump())));
  }
  return Channel(*id, outlet_);
}

}  // namespace brask::shell
