/*
 * Installs the Java runtime that a game version asks for, from the index Mojang publishes.
 * game_java_version reads and resolves the game's stored version file to find the runtime
 * component it needs. install_mojang_java then fetches the runtime index and picks that component
 * for this platform with choose_java_runtime. It fetches the runtime's file manifest, checks its
 * destinations, downloads the files, and finally makes links and sets permissions. Any step's
 * failure returns at once, so each later step runs only after the earlier ones succeed.
 */
#include "install/mojang_java.hpp"

#include <fmt/format.h>

#include <optional>

#include "download/batch.hpp"
#include "folder/data_location.hpp"
#include "install/game_files.hpp"
#include "install/log_targets.hpp"
#include "install/runtime_files.hpp"
#include "install/services.hpp"
#include "java_runtime/resolve.hpp"
#include "log/log.hpp"
#include "shared/files.hpp"
#include "version/resolve.hpp"

namespace brask::install {
namespace {

namespace fs = std::filesystem;
using java::MojangJavaVersionList;
using java::PlatformRuntimes;
using platform::Arch;
using platform::OsFamily;

using RuntimeList = PlatformRuntimes MojangJavaVersionList::*;

// The index's platform lists a platform takes its runtime from, the second one when the first
// offers nothing. "gamecore" is never used.
struct IndexKeys {
  OsFamily family;
  Arch arch;
  // Pointers to members of the index, so index.*first selects one platform's list.
  RuntimeList first;
  RuntimeList fallback;
};
// Only these seven family and arch pairs are served; any other pair ends in
// NoSupportedJavaRuntime. Windows Aarch64 falls back to the Windows x64 list, and macOS Aarch64
// falls back to the mac_os list.
constexpr IndexKeys kIndexKeys[] = {
    {OsFamily::Windows, Arch::X64, &MojangJavaVersionList::windows_x64, nullptr},
    {OsFamily::Windows, Arch::X86, &MojangJavaVersionList::windows_x86, nullptr},
    {OsFamily::Windows, Arch::Aarch64, &MojangJavaVersionList::windows_arm64,
     &MojangJavaVersionList::windows_x64},
    {OsFamily::Linux, Arch::X64, &MojangJavaVersionList::linux_x64, nullptr},
    {OsFamily::Linux, Arch::X86, &MojangJavaVersionList::linux_i386, nullptr},
    {OsFamily::Macos, Arch::X64, &MojangJavaVersionList::mac_os, nullptr},
    {OsFamily::Macos, Arch::Aarch64, &MojangJavaVersionList::mac_os_arm64,
     &MojangJavaVersionList::mac_os},
};

InstallError no_supported_runtime() {
  return InstallError::of(InstallError::Kind::NoSupportedJavaRuntime);
}

// Null when the component is absent; an empty vector is still returned, so callers check for both.
const std::vector<java::JavaRuntimeInfo>* runtimes_of(const PlatformRuntimes& list,
                                                      std::string_view component) {
  auto found = list.find(std::string(component));
  return found == list.end() ? nullptr : &found->second;
}

}  // namespace

std::expected<java::JavaRuntimeInfo, InstallError> choose_java_runtime(
    const MojangJavaVersionList& index, const platform::PlatformInfo& platform,
    std::string_view component) {
  for (const auto& keys : kIndexKeys) {
    if (keys.family != platform.os_family || keys.arch != platform.arch) continue;
    const auto* first = runtimes_of(index.*keys.first, component);
    if (!keys.fallback) {
      if (!first || first->empty()) return std::unexpected(no_supported_runtime());
      return first->front();
    }
    const auto* fallback = runtimes_of(index.*keys.fallback, component);
    // With a fallback, the component must appear in both lists and the fallback list must be
    // non-empty, even when the first list could serve. For example, arm64 [r] with x64 [s] gives
    // r; arm64 [] with x64 [s] gives s; a component missing from the arm64 list fails.
    if (!first || !fallback || fallback->empty()) return std::unexpected(no_supported_runtime());
    return first->empty() ? fallback->front() : first->front();
  }
  return std::unexpected(no_supported_runtime());
}

std::expected<version::JavaVersion, InstallError> game_java_version(const fs::path& data_root,
                                                                    std::string_view minecraft) {
  GameDirs dirs = game_directories(data_root);
  auto file = version_json_path(dirs.versions, minecraft);
  // An id that version_json_path cannot turn into a path is reported as Io, naming the id.
  if (!file) {
    return std::unexpected(InstallError::of(
        InstallError::Kind::Io, fmt::format("Invalid game version id `{}`", minecraft)));
  }
  // The read is capped at kStoreFileCap, so an oversized file fails as Io.
  auto bytes = shared::read_file(*file, shared::kStoreFileCap);
  if (!bytes) return std::unexpected(InstallError::io(bytes.error(), *file));
  auto version = version::deserialize_version(*bytes);
  if (!version) return std::unexpected(InstallError::json_parse(version.error().text()));
  // java_version is taken from the version resolved with game_resolve_options(), not from the raw
  // file.
  auto resolved = version::resolve_version(*version, dirs, game_resolve_options());
  if (!resolved) return std::unexpected(InstallError::resolve_failed(resolved.error()));
  return resolved->java_version;
}

// Takes the root and the runtime folder from the location, and the platform from the running
// process.
JavaInstallPlaces JavaInstallPlaces::of(const folder::DataLocation& location) {
  return {location.root, location.runtime, platform::platform_info()};
}

std::expected<void, InstallError> install_mojang_java(const config::DownloadConfig& config,
                                                      std::string_view minecraft,
                                                      download::DownloadState progress,
                                                      const JavaInstallPlaces& places,
                                                      std::stop_token stop) {
  auto java = game_java_version(places.data_root, minecraft);
  if (!java) return std::unexpected(java.error());
  const std::string& component = java->component;

  auto index = fetch_record<MojangJavaVersionList>(
      service_url(kJavaRuntimeMeta, kJavaRuntimeIndexPath), stop);
  if (!index) return std::unexpected(index.error());
  auto runtime = choose_java_runtime(*index, places.platform, component);
  if (!runtime) return std::unexpected(runtime.error());
  auto folder = java_runtime::mojang_runtime_dir(places.runtime_root, places.platform, component);
  // A platform with no runtime folder for the component also fails as NoSupportedJavaRuntime.
  if (!folder) return std::unexpected(no_supported_runtime());

  auto manifest = fetch_record<java::Manifest>(runtime->manifest.url, stop);
  if (!manifest) return std::unexpected(manifest.error());
  auto files = runtime_files(*manifest, *folder);
  if (!files) return std::unexpected(files.error());
  // Runs after the file list is built and before any download, so a refusal downloads no file.
  if (auto inside = check_runtime_destinations(*files, *folder); !inside) {
    return std::unexpected(inside.error());
  }

  // The downloads use the caller's progress state and stop token; links and permissions are made
  // only once every download has succeeded.
  auto downloaded = download::download_files(files->downloads, config, progress, stop);
  if (!downloaded) return std::unexpected(InstallError::from(downloaded.error()));
  log::info(log_targets::kJava, "Creating links and setting permissions");
  return finish_runtime_files(*files, *folder);
}

}  // namespace brask::install
