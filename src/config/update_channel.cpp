/*
 * Converts UpdateChannel to and from text through one table, kChannels. The table gives each
 * channel two accepted spellings, its variant name and an alias. Both update_channel_text and
 * parse_update_channel read that same table.
 */
#include "config/update_channel.hpp"

#include "shared/enum_names.hpp"

namespace brask::config {

namespace {

constexpr auto kChannels = shared::enum_names<UpdateChannel>({
    {UpdateChannel::Weekly, "Weekly", true},
    {UpdateChannel::Weekly, "nightly"},
    {UpdateChannel::Release, "Release", true},
    {UpdateChannel::Release, "stable"},
    {UpdateChannel::Snapshot, "Snapshot", true},
    {UpdateChannel::Snapshot, "beta"},
});

}  // namespace

std::string_view update_channel_text(UpdateChannel channel) { return kChannels.text(channel); }

std::expected<UpdateChannel, std::string> parse_update_channel(std::string_view text) {
  return kChannels.parse(text);
}

}  // namespace brask::config
