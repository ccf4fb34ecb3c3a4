#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "shared/record_fields.hpp"

namespace brask::config {

// The self-update channel. Written "nightly", "stable", "beta"; the variant names are read too.
enum class UpdateChannel { Weekly, Release, Snapshot, kCount };

std::string_view update_channel_text(UpdateChannel channel);

// "nightly"/"Weekly", "stable"/"Release", "beta"/"Snapshot"; anything else fails with the
// reader's unknown-variant text.
std::expected<UpdateChannel, std::string> parse_update_channel(std::string_view text);

}  // namespace brask::config

namespace brask::shared {
template <>
struct TextEnum<config::UpdateChannel> {
  static std::string_view text(config::UpdateChannel channel) {
    return config::update_channel_text(channel);
  }
  static std::expected<config::UpdateChannel, std::string> parse(std::string_view text) {
    return config::parse_update_channel(text);
  }
};
}  // namespace brask::shared
