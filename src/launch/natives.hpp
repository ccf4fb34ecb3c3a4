#pragma once

// The walk over a version's libraries that builds the class path and unpacks the natives jars
// (platform libraries of older versions) into the version's natives folder.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "launch/launch_error.hpp"
#include "shared/zip_archive.hpp"
#include "version/resolve.hpp"

namespace brask::launch {

// What one natives jar may unpack to: each entry, and all its entries together.
struct NativesLimits {
  std::uint64_t entry = std::uint64_t{256} << 20;
  std::uint64_t total = std::uint64_t{1} << 30;
};

// In library order: each ordinary library's file is the next class-path entry; each natives jar
// is unpacked into `natives_dir(dirs.versions, version_id)`, every entry of it (folders as
// folders, links as links), replacing what a former launch left. Files are written through
// temporary files beside them. An entry whose name or link target would leave the folder, or
// whose destination leads out through a link already there, is never written: it is skipped
// with a Warn line. An entry that inflates past a cap fails the walk with
// `DecompressionFailed`, leaving what was written before. A jar that is missing is skipped; one
// that cannot be read, or an entry that is damaged or cannot be written, ends that jar with a
// Warn line and the walk goes on. Logs under "launch::arguments".
std::expected<std::vector<std::string>, LaunchError> extract_natives(
    std::span<const version::ResolvedLibrary> libraries, const version::GameDirs& dirs,
    std::string_view version_id, const NativesLimits& limits = {});

// One natives jar, already open, unpacked into `target` by the rules above; `jar` names it in
// messages.
std::expected<void, LaunchError> unpack_natives_jar(const shared::ZipArchive& zip,
                                                    const std::filesystem::path& jar,
                                                    const std::filesystem::path& target,
                                                    const NativesLimits& limits = {});

}  // namespace brask::launch
