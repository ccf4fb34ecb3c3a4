#include "java_runtime/scanner.hpp"

#include <algorithm>
#include <set>
#include <system_error>
#include <thread>

#include "java_runtime/inspect.hpp"
#include "java_runtime/log_targets.hpp"
#include "log/log.hpp"
#include "shared/bounded_parallel.hpp"
#include "shared/files.hpp"
#include "shared/utf8.hpp"

namespace brask::java_runtime {
namespace {

namespace fs = std::filesystem;

// The walks of the system folders start at their entries, the managed folders' at the folder
// itself: either way three levels below a folder of installations are looked at.
constexpr int kEntryDepth = 3;
constexpr int kRuntimeDirDepth = 4;

// The folders among `folder`'s entries (links followed) whose names pass `keep`, in name order
// so that the discovery order does not depend on the file system's.
template <class Keep>
std::vector<fs::path> sub_folders(const fs::path& folder, Keep keep) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code entry_ec;
    if (it->is_directory(entry_ec) && !entry_ec && keep(it->path().filename().native())) {
      out.push_back(it->path());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool any_name(const std::string&) { return true; }

// The text of a variable that is set, valid UTF-8 and not empty.
std::optional<std::string> usable(std::optional<std::string> value) {
  if (!value || value->empty() || !shared::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

// The candidates made canonical, each path once, in the order of their first discovery.
std::vector<fs::path> canonical_unique(const std::vector<fs::path>& candidates) {
  std::vector<fs::path> out;
  std::set<fs::path> seen;
  for (const auto& candidate : candidates) {
    std::error_code ec;
    auto canonical = fs::canonical(candidate, ec);
    if (ec) {
      log::debug(log_targets::kScanner, "Cannot canonicalize {}: {}", candidate.string(),
                 shared::os_error_text(ec));
      continue;
    }
    if (seen.insert(canonical).second) out.push_back(std::move(canonical));
  }
  return out;
}

}  // namespace

SearchPlaces system_places(const folder::EnvReader& env) {
  SearchPlaces places;
  places.java_home = usable(env("JAVA_HOME"));
  places.path = usable(env("PATH"));
  if (auto home = usable(env("HOME"))) places.home = fs::path(*home);
  if (auto data = usable(env("XDG_DATA_HOME"))) places.xdg_data_home = fs::path(*data);
  return places;
}

void Candidates::add_java_home(const fs::path& folder) {
  auto executable = folder / "bin" / "java";
  if (regular_file_exists(executable)) add(std::move(executable));
}

void Candidates::add_runtime_dir(const fs::path& folder, int depth) {
  if (depth <= 0) return;
  std::error_code ec;
  auto canonical = fs::canonical(folder, ec);
  if (!ec) {
    auto [it, fresh] = walked_.try_emplace(canonical, depth);
    if (!fresh && it->second >= depth) return;
    it->second = depth;
  }
  for (auto executable :
       {folder / "bin" / "java", folder / "jre.bundle" / "Contents" / "Home" / "bin" / "java"}) {
    if (regular_file_exists(executable)) return add(std::move(executable));
  }
  for (const auto& sub : sub_folders(folder, any_name)) add_runtime_dir(sub, depth - 1);
}

std::vector<fs::path> gather_java_candidates(const SearchPlaces& places,
                                             const std::vector<fs::path>& extra_homes,
                                             const std::vector<fs::path>& managed) {
  Candidates candidates;
  if (auto java_home = usable(places.java_home)) candidates.add_java_home(*java_home);
  if (auto path = usable(places.path)) {
    std::string_view rest = *path;
    while (true) {
      auto colon = rest.find(':');
      auto entry = rest.substr(0, colon);
      if (!entry.empty()) candidates.add(fs::path(entry) / "java");
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  auto walk_entries = [&](const fs::path& folder, auto keep) {
    for (const auto& entry : sub_folders(folder, keep)) {
      candidates.add_runtime_dir(entry, kEntryDepth);
    }
  };
  const auto& root = places.root;
  walk_entries(root / "usr" / "lib" / "jvm", any_name);
  walk_entries(root / "usr" / "lib64" / "jvm", any_name);
  walk_entries(root / "usr" / "java", any_name);
  walk_entries(root / "opt", [](const std::string& name) { return name.contains("jdk"); });
  walk_entries(root / "opt", [](const std::string& name) { return name.starts_with("java"); });
  if (places.home && !places.home->empty()) {
    walk_entries(*places.home / ".sdkman" / "candidates" / "java", any_name);
    walk_entries(*places.home / ".jdks", any_name);
  }
  // The runtimes the official game launcher downloads for each game version.
  for (const auto& base : {places.home, places.xdg_data_home}) {
    if (base && !base->empty()) {
      candidates.add_runtime_dir(*base / ".minecraft" / "runtime", kRuntimeDirDepth);
    }
  }
  for (const auto& home : extra_homes) candidates.add_java_home(home);
  for (const auto& folder : managed) candidates.add_runtime_dir(folder, kRuntimeDirDepth);
  log::debug(log_targets::kScanner, "Found {} Java candidates", candidates.paths().size());
  return candidates.paths();
}

std::expected<std::vector<JavaRuntime>, JavaRuntimeError> scan_java_runtimes(
    const std::vector<fs::path>& extra_homes, const std::vector<fs::path>& managed,
    const ScanOptions& options, std::stop_token stop) {
  auto executables = canonical_unique(gather_java_candidates(options.places, extra_homes, managed));
  // Each probe mostly waits for its child; the children are what use the cores.
  unsigned parallel = options.parallel ? options.parallel : std::thread::hardware_concurrency();
  auto probe = [&](const fs::path& executable) -> std::optional<JavaRuntime> {
    // Once stopped, the candidates not yet probed are skipped.
    if (stop.stop_requested()) return std::nullopt;
    return inspect_java_candidate(executable, managed, options.limits, stop);
  };
  auto found = shared::map_in_order(std::move(executables), parallel, probe);
  if (stop.stop_requested()) {
    return std::unexpected(
        JavaRuntimeError::of(JavaRuntimeError::Kind::Aborted, std::string(kScanCancelled)));
  }
  std::vector<JavaRuntime> runtimes;
  for (auto& runtime : found) {
    if (runtime) runtimes.push_back(std::move(*runtime));
  }
  return runtimes;
}

}  // namespace brask::java_runtime
