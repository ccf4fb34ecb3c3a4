#include "shell/args.hpp"

#include <charconv>

#include <fmt/format.h>

namespace brask::shell {

std::string Args::missing_text(std::string_view key) const {
  return invalid_text(key, fmt::format("command {} missing required key {}", command_, key));
}

std::string Args::invalid_text(std::string_view key, std::string_view reason) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason);
}

Channel Args::channel(std::string_view key) const {
  static constexpr std::string_view kPrefix = "__CHANNEL__:";
  auto it = object_.find(std::string(key));
  if (it == object_.end()) throw InvalidArgs(missing_text(key));
  std::uint64_t id = 0;
  bool ok = false;
  if (it->is_string()) {
    std::string_view text = it->get_ref<const std::string&>();
    if (text.starts_with(kPrefix)) {
      text.remove_prefix(kPrefix.size());
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
      ok = ec == std::errc() && end == text.data() + text.size() && !text.empty();
    }
  }
  if (!ok) {
    throw InvalidArgs(
        invalid_text(key, fmt::format("invalid channel value `{}`, expected a string in the "
                                      "`__CHANNEL__:ID` format",
                                      it->is_string() ? it->get<std::string>() : it->dump())));
  }
  return Channel(id, outlet_);
}

}  // namespace brask::shell
