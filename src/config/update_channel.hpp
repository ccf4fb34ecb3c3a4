#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "shell/args.hpp"

namespace brask::config {

// The self-update channel. Written "nightly", "stable", "beta"; the variant names are read too.
enum class UpdateChannel { Weekly, Release, Snapshot };

std::string_view update_channel_text(UpdateChannel channel);

// "nightly"/"Weekly", "stable"/"Release", "beta"/"Snapshot"; anything else fails with the
// reader's unknown-variant text.
std::expected<UpdateChannel, std::string> parse_update_channel(std::string_view text);

}  // namespace brask::config

namespace brask::shell {
template <>
struct ArgReader<config::UpdateChannel> {
  static std::expected<config::UpdateChannel, std::string> read(const Json& v) {
    if (!v.is_string()) return std::unexpected(shared::invalid_type_text(v, "string or map"));
    return config::parse_update_channel(v.get_ref<const std::string&>());
  }
};
}  // namespace brask::shell
