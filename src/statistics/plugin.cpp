/*
 * Gives the page the launch statistics as two blocking commands, both reading the file under the
 * root held in the app's DataLocation state; the second keeps only one account's entries. Errors
 * come back as the StatisticsError record with its kind and message.
 */
#include "statistics/plugin.hpp"

#include "folder/data_location.hpp"
#include "statistics/statistics.hpp"

namespace brask::statistics {
namespace {

shell::Answer answer(std::expected<std::vector<StatisticsEntry>, StatisticsError> entries) {
  if (!entries) return std::unexpected(entries.error().to_record());
  return shared::to_json(*entries);
}

shell::Answer cmd_get_statistics(shell::Context& ctx, const shell::Args&) {
  return answer(load_statistics(ctx.app.state<folder::DataLocation>().root));
}

shell::Answer cmd_get_statistics_by_profile(shell::Context& ctx, const shell::Args& args) {
  // Read before the file is loaded; the tests show that a malformed profile answers an "invalid
  // args `profile`" error.
  auto profile = args.required<ProfileKey>("profile");
  auto entries = load_statistics(ctx.app.state<folder::DataLocation>().root);
  // Filters only on success; a load error passes through unchanged.
  if (entries) *entries = entries_of(*entries, profile);
  return answer(std::move(entries));
}

}  // namespace

shell::Plugin make_statistics_plugin() {
  shell::Plugin plugin;
  plugin.name = "statistics";
  plugin.commands = {
      {"cmd_get_statistics", shell::Command::Mode::blocking, cmd_get_statistics},
      {"cmd_get_statistics_by_profile", shell::Command::Mode::blocking,
       cmd_get_statistics_by_profile},
  };
  return plugin;
}

}  // namespace brask::statistics
