#pragma once

// The native libraries the launcher fetches at run time into the data folder's `runtime`
// folder (the room library, the beat-tracking library): where each lies, the digest it must
// have, and the places it is downloaded from. Both are checked against their digest before
// every load and loaded from the checked bytes (verified_file.hpp, loaded_module.hpp).

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "download/records.hpp"

namespace brask::runtime_library {

// One place a library is downloaded from: an endpoint (a setting, with its built-in address)
// and the file's path on it.
struct LibrarySource {
  std::string endpoint;
  std::string fallback;
  std::string path;

  // The endpoint's address with the path's segments appended; the text of the URL parser's
  // refusal when the endpoint's address is not an http or https URL.
  std::expected<std::string, std::string> url() const;
};

struct RuntimeLibrary {
  std::string file_name;
  // The folder under `runtime` that holds the file.
  std::string folder;
  // The lower-case hexadecimal SHA-256 of the whole file.
  std::string sha256;
  // Tried in this order.
  std::vector<LibrarySource> sources;
  std::optional<std::uint64_t> size_bytes;
  download::DownloadTaskType task_type = download::DownloadTaskType::Unknown;
  std::chrono::milliseconds progress_period{100};

  std::filesystem::path folder_path(const std::filesystem::path& runtime_dir) const {
    return runtime_dir / folder;
  }
  std::filesystem::path file(const std::filesystem::path& runtime_dir) const {
    return folder_path(runtime_dir) / file_name;
  }
};

// The release-download host of the public code host, where both libraries are published.
inline constexpr const char* kReleaseDownloadsEndpoint = "release_downloads";
inline constexpr const char* kReleaseDownloadsAddress = "https://github.com";

}  // namespace brask::runtime_library
