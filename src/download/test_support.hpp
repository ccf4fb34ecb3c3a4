#pragma once

// What the downloader's tests share: a task whose checksum is that of a given body, a network's
// sign-in page, and the files a folder holds.

#include <filesystem>
#include <set>
#include <string>

#include "download/records.hpp"
#include "shared/digest.hpp"

namespace brask::download::testing {

inline std::string sha1_of(std::string_view bytes) {
  shared::Digest digest(shared::DigestKind::Sha1);
  digest.update(bytes);
  return digest.finish_hex();
}

inline DownloadTask task_for(std::string url, std::filesystem::path file, std::string_view body,
                             DownloadTaskType type = DownloadTaskType::Unknown) {
  return {std::move(url), std::move(file), std::nullopt, Checksum::sha1(sha1_of(body)), type};
}

// What a hotel's network answers for every address until its guest signs in (text/html).
inline constexpr std::string_view kHotelPage =
    "<!DOCTYPE html><html><head><title>Hotel Wi-Fi</title></head><body>Sign in to go on.</body>"
    "</html>\r\n";

// Every file below `dir`, relative to it.
inline std::set<std::string> files_below(const std::filesystem::path& dir) {
  std::set<std::string> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) out.insert(entry.path().lexically_relative(dir).string());
  }
  return out;
}

}  // namespace brask::download::testing
