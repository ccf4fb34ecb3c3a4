#pragma once

// The files of one downloaded Java runtime, as its file manifest lists them: one SHA-1 checked
// download per file, then the executable flags and the symbolic links the runtime needs to run
// on a system with permission bits and links. Every path and link target comes from the
// service, so each must stay inside the runtime's folder.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "download/records.hpp"
#include "install/install_error.hpp"
#include "install/java_runtime_index.hpp"

namespace brask::install {

struct RuntimeLink {
  std::filesystem::path file;  // where the link lies
  std::string target;          // as the manifest writes it, relative to the link's folder
};

struct RuntimeFiles {
  std::vector<download::DownloadTask> downloads;   // in the manifest's path order
  std::vector<std::filesystem::path> executables;  // files to make executable
  std::vector<RuntimeLink> links;                  // in the manifest's path order
};

// Reads the manifest into what `runtime_dir` must hold. Folder entries give nothing: folders
// come with the files and links inside them. An entry whose path is not a safe relative path
// (absolute, with "..") gives nothing either, with a Warn line. `JsonParse` names the first link
// whose target is absolute or climbs out of the folder; nothing is written then.
std::expected<RuntimeFiles, InstallError> runtime_files(const java::Manifest& manifest,
                                                        const std::filesystem::path& runtime_dir);

// Whether every file would be written inside `runtime_dir` once the links already on disk are
// followed (a folder of a runtime replaced by a link that leaves it); `Io` names the first
// that would not.
std::expected<void, InstallError> check_runtime_destinations(
    const RuntimeFiles& files, const std::filesystem::path& runtime_dir);

// After the downloads: marks the executables 0755 and makes each link (replacing what lies
// there, atomically, so that two installs of one runtime may do it together). A link that,
// followed together with the others, leads out of `runtime_dir` is removed again and fails the
// call as `Io`.
std::expected<void, InstallError> finish_runtime_files(const RuntimeFiles& files,
                                                       const std::filesystem::path& runtime_dir);

}  // namespace brask::install
