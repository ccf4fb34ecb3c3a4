#pragma once

// Finding the Java installations of the machine: candidate executables from a fixed list of
// places in a fixed order, made canonical, each installation probed once. The result keeps the
// order of discovery, which is the Java choice's tie-break.

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "folder/data_location.hpp"
#include "java_runtime/error.hpp"
#include "java_runtime/probe_process.hpp"
#include "java_runtime/records.hpp"

namespace brask::java_runtime {

// Where a Linux user's Java lives, as the environment and the file system name it. Tests give
// a folder of their own as `root`.
struct SearchPlaces {
  std::optional<std::string> java_home;       // JAVA_HOME
  std::optional<std::string> path;            // PATH
  std::optional<std::filesystem::path> home;  // HOME: SDKMAN!'s and the IDEs' downloads
  std::filesystem::path root = "/";           // below it: usr/lib/jvm, usr/lib64/jvm, usr/java, opt
  // XDG_DATA_HOME: the official game launcher's runtimes may live there instead of in HOME.
  std::optional<std::filesystem::path> xdg_data_home;
};

// The places of this process: its JAVA_HOME, PATH, HOME and XDG_DATA_HOME (each only when it
// is set, valid UTF-8 and not empty) and the file system's root.
SearchPlaces system_places(const folder::EnvReader& env = folder::process_env);

// The candidate executables in discovery order; duplicates and missing files included.
class Candidates {
 public:
  // `folder`/bin/java, when that is a regular file.
  void add_java_home(const std::filesystem::path& folder);
  // The first executable on each road down from `folder`: `folder` itself and the folders
  // below it, to `depth` - 1 levels, each in name order; a folder with bin/java (or a bundle's
  // jre.bundle/Contents/Home/bin/java) is not descended. A folder met again through a link is
  // walked again only when more depth is left than before, so link loops end.
  void add_runtime_dir(const std::filesystem::path& folder, int depth);
  void add(std::filesystem::path executable) { paths_.push_back(std::move(executable)); }

  const std::vector<std::filesystem::path>& paths() const { return paths_; }

 private:
  std::vector<std::filesystem::path> paths_;
  std::map<std::filesystem::path, int> walked_;
};

// Every candidate, in this order: JAVA_HOME; each PATH entry's `java` (not checked here); the
// entries of usr/lib/jvm, usr/lib64/jvm and usr/java, the entries of opt named *jdk* and then
// java*, the entries of ~/.sdkman/candidates/java and ~/.jdks, each walked to depth 3; the
// official game launcher's runtime folders ~/.minecraft/runtime and
// $XDG_DATA_HOME/.minecraft/runtime (<component>/<platform>/<component>/bin/java), walked to
// depth 4; the extra homes; the managed folders, walked to depth 4.
std::vector<std::filesystem::path> gather_java_candidates(
    const SearchPlaces& places, const std::vector<std::filesystem::path>& extra_homes,
    const std::vector<std::filesystem::path>& managed);

struct ScanOptions {
  SearchPlaces places;
  ProbeLimits limits;
  // Probes run side by side; 0 for one per core.
  unsigned parallel = 0;
};

// The installations found, in discovery order: every candidate made canonical (those that are
// not are dropped), each canonical path probed once, the probes run side by side. Fails only
// when `stop` is raised (`Aborted`); the probes under way are killed.
std::expected<std::vector<JavaRuntime>, JavaRuntimeError> scan_java_runtimes(
    const std::vector<std::filesystem::path>& extra_homes,
    const std::vector<std::filesystem::path>& managed, const ScanOptions& options = {},
    std::stop_token stop = {});

// The text of the `Aborted` error of a scan stopped by its caller.
inline constexpr std::string_view kScanCancelled = "the Java scan was cancelled";

}  // namespace brask::java_runtime
