/*
 * Turns a Java runtime's file manifest into download tasks, executable marks and links, and
 * applies the marks and links on disk, keeping every path inside the runtime folder. The intended
 * order is runtime_files, then check_runtime_destinations before the downloads, then
 * finish_runtime_files after them. runtime_files skips unsafe paths but fails on a link target
 * that escapes. finish_runtime_files checks each link once as it is placed, then checks all of
 * them again.
 */
#include "install/runtime_files.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <system_error>
#include <variant>

#include "install/log_targets.hpp"
#include "log/log.hpp"
#include "shared/files.hpp"
#include "shared/paths.hpp"

namespace brask::install {
namespace {

namespace fs = std::filesystem;
using download::Checksum;

using download::DownloadTask;
using download::DownloadTaskType;

// A link target that escapes is reported with the JsonParse kind, although no JSON parsing fails
// here.
InstallError unsafe(std::string text) { return InstallError::json_parse(std::move(text)); }

InstallError io_error(std::string text) {
  return InstallError::of(InstallError::Kind::Io, std::move(text));
}

std::expected<void, InstallError> place_link(const RuntimeLink& link) {
  // replace_with_symlink replaces whatever lies at link.file. A failure becomes Io naming that
  // file.
  auto placed = shared::replace_with_symlink(link.file, link.target);
  if (!placed) return std::unexpected(InstallError::io(placed.error(), link.file));
  return {};
}

std::expected<void, InstallError> check_link(const RuntimeLink& link, const fs::path& runtime_dir) {
  // A link found outside is removed again before the Io error is returned. Any removal error is
  // ignored, so the caller sees the error about leaving the folder.
  if (shared::is_within(runtime_dir, link.file)) return {};
  std::error_code ignored;
  fs::remove(link.file, ignored);
  return std::unexpected(io_error(
      fmt::format("The link {} of the Java runtime leads out of its folder", link.file.string())));
}

}  // namespace

std::expected<RuntimeFiles, InstallError> runtime_files(const java::Manifest& manifest,
                                                        const fs::path& runtime_dir) {
  RuntimeFiles out;
  for (const auto& [path, entry] : manifest.files) {
    // A path that would leave the folder gives nothing; the runtime's other files still come.
    if (!shared::is_safe_relative_path(path)) {
      log::warn(log_targets::kJava,
                "Skipped the path `{}` of the Java runtime's file manifest, which is not a safe "
                "relative path",
                path);
      continue;
    }
    fs::path file = runtime_dir / path;
    // Entries that are neither a file nor a link, such as folders, match neither branch and add
    // nothing.
    if (const auto* f = std::get_if<java::JavaFile>(&entry)) {
      const java::JavaFileRaw& raw = f->downloads.raw;
      // Each file becomes one download of its raw form, with the url, size and SHA-1 taken from
      // the manifest.
      out.downloads.push_back(
          {raw.url, file, raw.size, Checksum::sha1(raw.sha1), DownloadTaskType::Unknown});
      if (f->executable) out.executables.push_back(file);
    } else if (const auto* l = std::get_if<java::JavaLink>(&entry)) {
      // Unlike an unsafe path, which is only skipped, an unsafe link target fails the whole call
      // and returns no partial result.
      if (!shared::is_safe_link_target(path, l->target)) {
        return std::unexpected(unsafe(fmt::format(
            "the link `{}` of the Java runtime points to `{}`, outside the runtime's folder", path,
            l->target)));
      }
      out.links.push_back({std::move(file), l->target});
    }
  }
  return out;
}

std::expected<void, InstallError> check_runtime_destinations(const RuntimeFiles& files,
                                                             const fs::path& runtime_dir) {
  for (const auto& task : files.downloads) {
    // The first download whose destination leaves the folder fails the call. Later tasks are not
    // checked.
    if (!shared::is_within(runtime_dir, task.file)) {
      return std::unexpected(io_error(fmt::format(
          "The Java runtime's file {} would be written out of its folder", task.file.string())));
    }
  }
  return {};
}

std::expected<void, InstallError> finish_runtime_files(const RuntimeFiles& files,
                                                       const fs::path& runtime_dir) {
  for (const auto& file : files.executables) {
    // chmod needs the file to exist, so this runs after the downloads. errno is read right after
    // the failing call.
    if (::chmod(file.c_str(), 0755) != 0) {
      return std::unexpected(
          InstallError::io(std::error_code(errno, std::generic_category()), file));
    }
  }
  for (const auto& link : files.links) {
    // Each link is checked as soon as it is placed, so a link that already escapes is removed
    // before later links are made.
    if (auto placed = place_link(link); !placed) return std::unexpected(placed.error());
    if (auto inside = check_link(link, runtime_dir); !inside)
      return std::unexpected(inside.error());
  }
  // A link may lead out only through a link made after it ("a" -> "b/..", then "b" -> ".").
  for (const auto& link : files.links) {
    if (auto inside = check_link(link, runtime_dir); !inside)
      return std::unexpected(inside.error());
  }
  return {};
}

}  // namespace brask::install
