#pragma once

#include <string>
#include <vector>

#include "install/list_cache.hpp"
#include "install/maven_versions.hpp"
#include "install/version_manifest.hpp"
#include "shell/app.hpp"
#include "shell/jobs.hpp"

namespace brask::install {

// The component's managed state: the running install task and the version lists kept for a
// while. Tests manage one with a clock of their own.
struct PluginState {
  shell::JobSlot install_task;
  UnixClock clock = system_unix_seconds;
  ListCache<VersionManifest> version_manifest_cache;
  ListCache<ForgeVersions> forge_versions_cache;
  ListCache<std::vector<std::string>> neoforge_versions_cache;
};

// The "install" plugin: its command dispatcher and set-up hook.
shell::Plugin make_install_plugin();

}  // namespace brask::install
