#pragma once

// The scan as the interface lists it: sorted for display, grouped by major version, and kept
// for 30 seconds so that opening the settings again does not start every runtime again.

#include <chrono>
#include <compare>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include "java_runtime/error.hpp"
#include "java_runtime/records.hpp"
#include "java_runtime/scanner.hpp"

namespace brask::java_runtime {

// Display order: the higher major first, then the greater version text (compared byte by byte,
// so 17.0.9 comes before 17.0.10), then the path in ascending order.
std::strong_ordering compare_java_runtimes(const JavaRuntime& a, const JavaRuntime& b);

// The runtimes sorted (stably) for display, and one group per major version in ascending order.
JavaScanResult sort_and_group(std::vector<JavaRuntime> runtimes);

// Scans with no extra Java homes and the given managed folders, then sorts and groups. Runtimes
// whose paths are not valid UTF-8 are left out with a warning: the answer could not carry them.
std::expected<JavaScanResult, JavaRuntimeError> scan_java_job(
    const std::vector<std::filesystem::path>& managed, const ScanOptions& options,
    std::stop_token stop);

// The last completed scan and when it ended, on a monotonic clock.
class JavaScanCache {
 public:
  static constexpr std::chrono::seconds kMaxAge{30};

  // The kept result while less than 30 whole seconds old at `now`.
  std::optional<JavaScanResult> fresh(std::chrono::steady_clock::time_point now) const;
  void store(std::chrono::steady_clock::time_point scanned_at, JavaScanResult result);

 private:
  mutable std::mutex mutex_;
  std::optional<std::pair<std::chrono::steady_clock::time_point, JavaScanResult>> entry_;
};

}  // namespace brask::java_runtime
