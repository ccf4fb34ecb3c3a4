#include "install/plugin.hpp"

#include <functional>

#include "install/fabric_versions.hpp"
#include "install/quilt_versions.hpp"
#include "log/log.hpp"
#include "shared/json_write.hpp"

namespace brask::install {
namespace {

constexpr std::string_view kTarget = "install";

template <class T>
shell::Answer answer(const std::expected<T, InstallError>& result) {
  if (!result) return std::unexpected(result.error().to_record());
  return shared::to_json(*result);
}

// Serves the cached list while it is fresh, otherwise fetches it and keeps it. The time is read
// first, before the cache is looked at.
template <class T>
shell::Answer through_cache(const PluginState& state, ListCache<T>& cache,
                            const std::function<std::expected<T, InstallError>()>& fetch) {
  auto now = state.clock();
  if (!now) {
    // A clock before 1970 is the machine's fault, not the command's: the call fails, the
    // launcher goes on.
    log::error(kTarget, "{}", kIncorrectSystemTime);
    return std::unexpected(Json(kIncorrectSystemTime));
  }
  if (auto cached = cache.fresh(*now)) return shared::to_json(*cached);
  auto fetched = fetch();
  if (fetched) cache.store(*now, *fetched);
  return answer(fetched);
}

shell::Answer cmd_get_minecraft_version_list(shell::Context& ctx, const shell::Args&) {
  auto& state = ctx.app.state<PluginState>();
  return through_cache<VersionManifest>(state, state.version_manifest_cache,
                                        [&] { return fetch_version_manifest(ctx.stop); });
}

shell::Answer cmd_get_fabric_version_list(shell::Context& ctx, const shell::Args& args) {
  auto mcversion = args.required<std::string>("mcversion");
  return answer(fetch_fabric_versions(mcversion, ctx.stop));
}

shell::Answer cmd_get_quilt_version_list(shell::Context& ctx, const shell::Args& args) {
  auto mcversion = args.required<std::string>("mcversion");
  return answer(fetch_quilt_versions(mcversion, ctx.stop));
}

shell::Answer cmd_get_forge_version_list(shell::Context& ctx, const shell::Args&) {
  auto& state = ctx.app.state<PluginState>();
  return through_cache<ForgeVersions>(state, state.forge_versions_cache,
                                      [&] { return fetch_forge_versions(ctx.stop); });
}

shell::Answer cmd_get_neoforge_version_list(shell::Context& ctx, const shell::Args&) {
  auto& state = ctx.app.state<PluginState>();
  return through_cache<std::vector<std::string>>(state, state.neoforge_versions_cache,
                                                 [&] { return fetch_neoforge_versions(ctx.stop); });
}

}  // namespace

shell::Plugin make_install_plugin() {
  using Mode = shell::Command::Mode;
  shell::Plugin plugin;
  plugin.name = "install";
  // The lists are requests to outside services: they run on the blocking pool.
  plugin.commands = {
      {"cmd_get_minecraft_version_list", Mode::blocking, cmd_get_minecraft_version_list},
      {"cmd_get_fabric_version_list", Mode::blocking, cmd_get_fabric_version_list},
      {"cmd_get_quilt_version_list", Mode::blocking, cmd_get_quilt_version_list},
      {"cmd_get_forge_version_list", Mode::blocking, cmd_get_forge_version_list},
      {"cmd_get_neoforge_version_list", Mode::blocking, cmd_get_neoforge_version_list},
  };
  plugin.setup = [](shell::App& app) { app.manage(std::make_shared<PluginState>()); };
  return plugin;
}

}  // namespace brask::install
