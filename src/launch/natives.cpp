#include "launch/natives.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <climits>

#include "launch/log_targets.hpp"
#include "launch/version_files.hpp"
#include "log/log.hpp"
#include "shared/files.hpp"
#include "shared/paths.hpp"
#include "shared/zip_archive.hpp"

namespace brask::launch {
namespace {

namespace fs = std::filesystem;

// A link's target is a path: no longer than the system's longest.
constexpr std::uint64_t kLinkTargetCap = 4096;

// A path as the log shows it: between double quotes, with backslashes and quotes escaped.
std::string quoted(const fs::path& path) {
  std::string out = "\"";
  for (char c : path.string()) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

bool too_long_for_the_system(const fs::path& path) {
  if (path.native().size() >= PATH_MAX) return true;
  return std::any_of(path.begin(), path.end(),
                     [](const fs::path& part) { return part.native().size() > NAME_MAX; });
}

// The entry's path below the natives folder: "/"-separated (some tools write "\"), without the
// trailing separator of a folder entry.
std::string relative_name(std::string_view name) {
  std::string out(name);
  std::replace(out.begin(), out.end(), '\\', '/');
  while (out.ends_with('/')) out.pop_back();
  return out;
}

class JarUnpacker {
 public:
  JarUnpacker(const fs::path& jar, const fs::path& target, const NativesLimits& limits)
      : jar_(jar), target_(target), limits_(limits) {}

  // Fails only when the jar breaks a rule; a damaged jar or a failed write ends it with a Warn.
  std::expected<void, LaunchError> run() {
    auto zip = shared::ZipArchive::open_file(jar_);
    if (!zip) {
      const auto& error = zip.error();
      if (error.kind == shared::ZipOpenError::Kind::Io &&
          error.code == std::errc::no_such_file_or_directory) {
        return {};
      }
      stop(error.message);
      return {};
    }
    return run(*zip);
  }

  std::expected<void, LaunchError> run(const shared::ZipArchive& zip) {
    for (std::size_t i = 0; i < zip.entry_count(); ++i) {
      auto done = unpack(zip, i);
      if (!done) return std::unexpected(done.error());
      if (!*done) return {};
    }
    return {};
  }

 private:
  LaunchError refuse(std::string_view name, std::string_view why) const {
    return LaunchError::decompression_failed(fmt::format(
        "The natives archive {} holds the entry \"{}\", which {}", jar_.string(), name, why));
  }

  // Leaves one entry out: it is never written, and the rest of the jar still is.
  bool skip(std::string_view name, std::string_view why) const {
    log::warn(log_targets::kArguments,
              "Skipped the entry \"{}\" of the natives archive {}, which {}", name, jar_.string(),
              why);
    return true;
  }

  // Ends the jar early; the launch goes on without the rest of it.
  bool stop(std::string_view why) const {
    log::warn(log_targets::kArguments, "Stopped unpacking the natives archive {}: {}",
              jar_.string(), why);
    return false;
  }

  // True to go on with the next entry, false when the jar ended early.
  std::expected<bool, LaunchError> unpack(const shared::ZipArchive& zip, std::size_t index) {
    std::string_view name = zip.entry_name(index);
    auto info = zip.entry_info(index);
    if (!info) return stop(info.error().message);
    std::string relative = relative_name(name);
    if (!shared::is_safe_relative_path(relative)) {
      return skip(name, "would leave the natives folder");
    }
    fs::path destination = target_ / relative;
    // A name the system cannot hold fails its write, but once the folders before it exist the
    // link check below could no longer resolve it and would refuse the jar at the next launch:
    // it ends the jar as that write would, at every launch.
    if (too_long_for_the_system(destination)) {
      return failed_write(destination, std::make_error_code(std::errc::filename_too_long));
    }
    // A file or link is written beside its old self and renamed over it, which replaces a link
    // standing there rather than following it: only the folders on the way must stay inside.
    // Checking the entry itself would refuse every launch after the first of a jar holding a
    // link that loops, since the link it left resolves nowhere.
    const fs::path& place = info->directory ? destination : destination.parent_path();
    if (!shared::is_within(target_, place)) {
      return skip(name, "leads out of the natives folder through a link");
    }
    std::error_code ec;
    if (info->directory) {
      fs::create_directories(destination, ec);
      if (ec) return failed_write(destination, ec);
      return true;
    }
    if (info->size > limits_.entry) {
      return std::unexpected(
          refuse(name, fmt::format("inflates to more than {} bytes", limits_.entry)));
    }
    if (info->size > limits_.total - inflated_) {
      return std::unexpected(refuse(
          name, fmt::format("takes the archive past {} inflated bytes in all", limits_.total)));
    }
    inflated_ += info->size;
    auto bytes = zip.read(index, info->symlink ? kLinkTargetCap : info->size);
    if (!bytes) {
      if (info->symlink && bytes.error().kind == shared::ZipReadError::Kind::TooLarge) {
        return std::unexpected(refuse(name, "is a link with an overlong target"));
      }
      return stop(bytes.error().message);
    }
    fs::create_directories(destination.parent_path(), ec);
    if (ec) return failed_write(destination, ec);
    if (info->symlink) {
      if (!shared::is_safe_link_target(relative, *bytes)) {
        return skip(name, "is a link leading out of the natives folder");
      }
      auto placed = shared::replace_with_symlink(destination, *bytes);
      if (!placed) return failed_write(destination, placed.error());
      return true;
    }
    auto written = write_file(destination, *bytes);
    if (!written) return failed_write(destination, written.error());
    return true;
  }

  static std::expected<void, std::error_code> write_file(const fs::path& destination,
                                                         std::string_view bytes) {
    auto file = shared::PendingFile::open_beside(destination, static_cast<fs::perms>(0644));
    if (!file) return std::unexpected(file.error());
    if (auto written = file->write(bytes); !written) return written;
    return file->commit(destination);
  }

  std::expected<bool, LaunchError> failed_write(const fs::path& destination,
                                                const std::error_code& ec) const {
    return stop(
        fmt::format("{} cannot be written: {}", destination.string(), shared::os_error_text(ec)));
  }

  fs::path jar_;
  fs::path target_;
  NativesLimits limits_;
  std::uint64_t inflated_ = 0;
};

}  // namespace

std::expected<void, LaunchError> unpack_natives_jar(const shared::ZipArchive& zip,
                                                    const fs::path& jar, const fs::path& target,
                                                    const NativesLimits& limits) {
  return JarUnpacker(jar, target, limits).run(zip);
}

std::expected<std::vector<std::string>, LaunchError> extract_natives(
    std::span<const version::ResolvedLibrary> libraries, const version::GameDirs& dirs,
    std::string_view version_id, const NativesLimits& limits) {
  std::vector<std::string> classpath;
  fs::path target = natives_dir(dirs.versions, version_id);
  for (const auto& library : libraries) {
    fs::path file = dirs.libraries / library.path;
    if (!library.natives) {
      classpath.push_back(file.string());
      continue;
    }
    log::info(log_targets::kArguments, "Unzip native library {} to {}", quoted(file),
              quoted(target));
    auto unpacked = JarUnpacker(file, target, limits).run();
    if (!unpacked) return std::unexpected(unpacked.error());
  }
  return classpath;
}

}  // namespace brask::launch
