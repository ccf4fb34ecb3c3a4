/*
 * Turns one candidate java executable into a JavaRuntime record. A home is derived when the
 * executable sits in a folder named bin, and that home's release file is read. The executable is
 * then run once to print its properties, and the two answers are merged with the release file
 * winning each field it has. The home the runtime reports, or else the derived one, decides the
 * JDK and managed flags. Every failure is logged and only leaves fields missing, so the result is
 * nothing or a record, never an error.
 */
#include "java_runtime/inspect.hpp"

#include <system_error>

#include "java_runtime/log_targets.hpp"
#include "java_runtime/parser.hpp"
#include "log/log.hpp"
#include "shared/files.hpp"
#include "shared/utf8.hpp"

namespace brask::java_runtime {
namespace {

namespace fs = std::filesystem;

// A `release` file holds a few dozen short lines.
constexpr size_t kReleaseFileCap = 256 << 10;

// Each failure gives an empty ProbeInfo, so the probe alone must supply the fields: no regular
// file, a read error (warned with the OS text) or bytes that are not valid UTF-8 (warned).
ProbeInfo read_release_file(const fs::path& home) {
  auto file = home / "release";
  if (!regular_file_exists(file)) return {};
  auto text = shared::read_file(file, kReleaseFileCap);
  if (!text) {
    log::warn(log_targets::kScanner, "Failed to read release file {}: {}", file.string(),
              shared::os_error_text(text.error()));
    return {};
  }
  if (!shared::is_valid_utf8(*text)) {
    log::warn(log_targets::kScanner,
              "Failed to read release file {}: stream did not contain valid UTF-8", file.string());
    return {};
  }
  return parse_release_file(*text);
}

// What the runtime says when run with "-XshowSettings:properties -version"; nothing when it
// could not be run, did not end in time or printed none of what is looked for.
std::optional<ProbeInfo> probe(const fs::path& executable, const ProbeLimits& limits,
                               std::stop_token stop) {
  // argv[0] is the path itself, so nothing is looked up on PATH.
  auto run = run_probe_process({executable.string(), "-XshowSettings:properties", "-version"},
                               limits, std::move(stop));
  switch (run.end) {
    case ProbeRun::End::start_failed:
      log::debug(log_targets::kScanner, "Cannot execute Java probe {}: {}", executable.string(),
                 run.error);
      return std::nullopt;
    case ProbeRun::End::wait_failed:
      log::debug(log_targets::kScanner, "Failed to wait on Java probe {}: {}", executable.string(),
                 run.error);
      return std::nullopt;
    case ProbeRun::End::timed_out:
      log::debug(log_targets::kScanner, "Java probe timed out for {}", executable.string());
      return std::nullopt;
    // A stop asked for by the caller ends the probe quietly, without a log line.
    case ProbeRun::End::stopped:
      return std::nullopt;
    case ProbeRun::End::exited:
      break;
  }
  // Both outputs are parsed together; the "\n" keeps the last stdout line and the first stderr
  // line from running into one.
  return parse_probe_output(shared::utf8_lossy(run.out) + "\n" + shared::utf8_lossy(run.err));
}

// Without a home there is nothing to look in, so it is not a JDK; otherwise a javac or a jar in
// its bin folder marks one.
bool is_jdk(const std::optional<fs::path>& home) {
  if (!home) return false;
  return regular_file_exists(*home / "bin" / "javac") || regular_file_exists(*home / "bin" / "jar");
}

// Whether `path` starts, component by component, with `folder`.
bool starts_with(const fs::path& path, const fs::path& folder) {
  // Component by component, not by characters: a home of /x/temurin-17 does not start with
  // /x/temurin, because "temurin-17" differs from "temurin".
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

bool is_managed(const std::optional<fs::path>& home, const std::vector<fs::path>& managed) {
  if (!home) return false;
  for (const auto& folder : managed) {
    if (starts_with(*home, folder)) return true;
    // The runtime reports its home with links resolved; the folder may be given through one.
    std::error_code ec;
    // A folder that cannot be resolved (for example, one that does not exist) is only matched as
    // given.
    auto canonical = fs::canonical(folder, ec);
    if (!ec && starts_with(*home, canonical)) return true;
  }
  return false;
}

}  // namespace

bool regular_file_exists(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::optional<JavaRuntime> inspect_java_candidate(const fs::path& executable,
                                                  const std::vector<fs::path>& managed,
                                                  const ProbeLimits& limits, std::stop_token stop) {
  std::optional<fs::path> derived_home;
  // /opt/jdk/bin/java gives the derived home /opt/jdk; an executable in any other folder gives
  // none, and then no release file is read.
  if (executable.parent_path().filename() == "bin") {
    derived_home = executable.parent_path().parent_path();
  }
  ProbeInfo release = derived_home ? read_release_file(*derived_home) : ProbeInfo{};
  auto probed = probe(executable, limits, std::move(stop));
  // The release file is the base, so its version "17.0.8" beats the probe's "17.0.8+7"; the probe
  // only fills the fields it left empty.
  auto info = probed ? merge_probe_info(release, *probed) : release;

  if (!info.version) return std::nullopt;
  // The merge takes the major separately from the version. An empty release version "" keeps its
  // text while the probe's major, 21, is used.
  auto major = info.major ? info.major : parse_java_major_version(*info.version);
  if (!major) return std::nullopt;

  JavaRuntime runtime;
  runtime.path = executable;
  // The release file never has java_home, so this is the runtime's own report, preferred over the
  // folder-derived home.
  runtime.java_home = info.java_home ? info.java_home : derived_home;
  runtime.major_version = *major;
  runtime.version = *info.version;
  runtime.vendor = vendor_from_text(info.vendor);
  runtime.arch = arch_from_text(info.arch);
  runtime.is_jdk = is_jdk(runtime.java_home);
  runtime.is_managed = is_managed(runtime.java_home, managed);
  // Valid only when the run produced output with at least one of the looked-for properties; a
  // record from the release file alone is kept but marked invalid.
  runtime.is_valid = probed.has_value();
  return runtime;
}

}  // namespace brask::java_runtime
