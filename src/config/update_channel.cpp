#include "config/update_channel.hpp"

#include <fmt/format.h>

namespace brask::config {

std::string_view update_channel_text(UpdateChannel channel) {
  switch (channel) {
    case UpdateChannel::Weekly:
      return "nightly";
    case UpdateChannel::Release:
      return "stable";
    case UpdateChannel::Snapshot:
      return "beta";
  }
  return "stable";
}

std::expected<UpdateChannel, std::string> parse_update_channel(std::string_view text) {
  if (text == "nightly" || text == "Weekly") return UpdateChannel::Weekly;
  if (text == "stable" || text == "Release") return UpdateChannel::Release;
  if (text == "beta" || text == "Snapshot") return UpdateChannel::Snapshot;
  return std::unexpected(fmt::format(
      "unknown variant `{}`, expected one of `Weekly`, `nightly`, `Release`, `stable`, "
      "`Snapshot`, `beta`",
      text));
}

}  // namespace brask::config
