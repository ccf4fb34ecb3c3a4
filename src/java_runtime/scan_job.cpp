/*
 * Turns a raw Java scan into what the settings list. scan_java_job runs scan_java_runtimes with no
 * extra homes and drops, with a warning, each runtime whose paths fail has_text_paths.
 * sort_and_group then orders the rest by compare_java_runtimes and buckets them by major version.
 * JavaScanCache holds one result and its scan time behind a mutex: fresh returns a copy while the
 * result is young enough, and store replaces it.
 */
#include "java_runtime/scan_job.hpp"

#include <algorithm>
#include <map>

#include "java_runtime/log_targets.hpp"
#include "log/log.hpp"
#include "shared/utf8.hpp"

namespace brask::java_runtime {
namespace {}  // namespace

// The first two comparisons swap the operands so that greater values sort first. For example,
// major 21 against 17 gives 17 <=> 21, which is less, so the 21 comes first. The path comparison
// is ascending and settles the remaining ties.
std::strong_ordering compare_java_runtimes(const JavaRuntime& a, const JavaRuntime& b) {
  if (auto c = b.major_version <=> a.major_version; c != 0) return c;
  if (auto c = b.version <=> a.version; c != 0) return c;
  int c = a.path.compare(b.path);
  return c < 0 ? std::strong_ordering::less
               : (c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
}

JavaScanResult sort_and_group(std::vector<JavaRuntime> runtimes) {
  std::stable_sort(runtimes.begin(), runtimes.end(),
                   [](const auto& a, const auto& b) { return compare_java_runtimes(a, b) < 0; });
  // std::map keys ascend, so the groups come out lowest major first while runtimes is highest
  // first. Each group keeps the sorted order within itself.
  std::map<std::uint32_t, std::vector<JavaRuntime>> by_major;
  // Each runtime is copied here, not moved, because the whole sorted vector is still needed for
  // result.runtimes.
  for (const auto& runtime : runtimes) by_major[runtime.major_version].push_back(runtime);
  JavaScanResult result;
  result.runtimes = std::move(runtimes);
  for (auto& [major, group] : by_major) result.groups.push_back({major, std::move(group)});
  return result;
}

std::expected<JavaScanResult, JavaRuntimeError> scan_java_job(
    const std::vector<std::filesystem::path>& managed, const ScanOptions& options,
    std::stop_token stop) {
  auto scanned = scan_java_runtimes({}, managed, options, std::move(stop));
  if (!scanned) return std::unexpected(scanned.error());
  std::erase_if(*scanned, [](const JavaRuntime& runtime) {
    if (has_text_paths(runtime)) return false;
    log::warn(log_targets::kScanner, "Java runtime {} is not listed: its path is not valid UTF-8",
              shared::utf8_lossy(runtime.path.native()));
    return true;
  });
  return sort_and_group(std::move(*scanned));
}

std::optional<JavaScanResult> JavaScanCache::fresh(
    std::chrono::steady_clock::time_point now) const {
  std::lock_guard lock(mutex_);
  if (!entry_) return std::nullopt;
  // The age is cut to whole seconds, so 29.9 s counts as 29 and is still fresh, while 30.0 s
  // reaches kMaxAge and is not.
  auto age = std::chrono::duration_cast<std::chrono::seconds>(now - entry_->first);
  if (age >= kMaxAge) return std::nullopt;
  return entry_->second;
}

void JavaScanCache::store(std::chrono::steady_clock::time_point scanned_at, JavaScanResult result) {
  std::lock_guard lock(mutex_);
  // emplace replaces any earlier entry, so only the last stored result is kept, whatever its
  // scanned_at.
  entry_.emplace(scanned_at, std::move(result));
}

}  // namespace brask::java_runtime
