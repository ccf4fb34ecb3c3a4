#pragma once

// The Java runtime the game's own service publishes for a game version, downloaded into the
// launcher's runtime folder: the install runs it when the user prefers that Java and the
// instance names none of its own, and the launch runs it again to complete the files.

#include <expected>
#include <filesystem>
#include <stop_token>
#include <string_view>

#include "config/download_config.hpp"
#include "download/records.hpp"
#include "install/install_error.hpp"
#include "install/java_runtime_index.hpp"
#include "platform/platform_info.hpp"
#include "version/version.hpp"

namespace brask::folder {
struct DataLocation;
}

namespace brask::install {

// The index of every runtime on offer, below the Java-runtime metadata service.
inline constexpr std::string_view kJavaRuntimeIndexPath =
    "/v1/products/java-runtime/2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json";

// The runtime of `component` the index offers this platform: the first of the platform's list.
// Windows and macOS on Aarch64 fall back to the X64 list when their own is empty, and then need
// the component listed under both keys. `NoSupportedJavaRuntime` for a platform without
// runtimes (Linux on Aarch64 among them) and for a component missing or offered nothing.
std::expected<java::JavaRuntimeInfo, InstallError> choose_java_runtime(
    const java::MojangJavaVersionList& index, const platform::PlatformInfo& platform,
    std::string_view component);

// The Java the plain game version `minecraft` asks for, from its stored version file below
// `data_root`, resolved (the component "jre-legacy" and major 8 when the version names none).
// Fails with `Io` (file unreadable, or an id that is not a plain folder name), `JsonParse` (not
// a version file) and `ResolveVersionJsonFailed`.
std::expected<version::JavaVersion, InstallError> game_java_version(
    const std::filesystem::path& data_root, std::string_view minecraft);

// Where the runtimes go and what they are for.
struct JavaInstallPlaces {
  std::filesystem::path data_root;     // the game folders below it hold the version files
  std::filesystem::path runtime_root;  // runtimes go to <runtime>/<platform folder>/<component>
  platform::PlatformInfo platform;

  // The data folders' places on this machine's platform.
  static JavaInstallPlaces of(const folder::DataLocation& location);
};

// Installs the runtime that the plain game version `minecraft` asks for (its resolved Java
// component; "jre-legacy" when none is named), fetching the index and the runtime's file manifest
// afresh and handing every file to the batch downloader with `config` and `progress`, which skip
// what is already in place. Then makes the executables executable and the links. Fails with `Io`
// (version file unreadable), `JsonParse` (not a version file; an unsafe path or link target in
// the manifest), `ResolveVersionJsonFailed`, `Network` (index or manifest),
// `NoSupportedJavaRuntime` and the downloader's errors. Files already written stay after a failure.
std::expected<void, InstallError> install_mojang_java(const config::DownloadConfig& config,
                                                      std::string_view minecraft,
                                                      download::DownloadState progress,
                                                      const JavaInstallPlaces& places,
                                                      std::stop_token stop = {});

}  // namespace brask::install
