/*
 * Sizes the game's Java heap from a request. Without automatic sizing, the set maximum passes
 * through unchanged. Otherwise the available memory in GiB is split over four tiers, each taking a
 * smaller share of what is left; with a mod loader the tier bounds grow with the mod count.
 * plan_memory counts mods and reads the available memory only for automatic sizing, then hands the
 * request to size_memory, which logs what it chose.
 */
#include "launch/memory.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "launch/log_targets.hpp"
#include "launch/machine.hpp"
#include "log/log.hpp"

namespace brask::launch {
namespace {

// Once less than this much memory is left unclaimed, the later tiers add nothing.
constexpr double kStopMargin = 0.1;  // GiB
// The young generation (-Xmn) gets this share of the heap.
constexpr double kYoungShare = 0.15;

// Saturating: below 0 (or not a number) gives 0, past the largest value the largest value.
std::uint64_t to_mib(double value) {
  // Written as a negated comparison so that NaN, which compares false, also gives 0.
  if (!(value > 0)) return 0;
  // This literal rounds to 2^64 as a double, and converting that or more to uint64 would be
  // undefined.
  if (value >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(std::floor(value));
}

double round_tenth(double value) { return std::round(value * 10) / 10; }

bool is_32_bit(java_runtime::JavaArch arch) {
  return arch == java_runtime::JavaArch::x86 || arch == java_runtime::JavaArch::arm;
}

}  // namespace

MemorySizes size_memory(const MemoryRequest& request) {
  if (!request.auto_memory) {
    log::info(log_targets::kOptions, "Manual memory allocation: -Xmx{}M", request.max_memory);
    return {request.max_memory, 0};
  }
  // The available memory in GiB, to one decimal.
  double available = round_tenth(static_cast<double>(request.available_bytes) * 0x1p-30);
  double m = static_cast<double>(request.mod_count);
  std::array<double, 4> t =
      request.has_mod_loader ? std::array{0.5 + m / 150, 1.5 + m / 90, 2.7 + m / 50, 4.5 + m / 25}
                             : std::array{0.5, 1.5, 2.5, 4.0};
  // Each pair is a tier's size in GiB and the share of the still unclaimed memory it may take.
  const std::array<std::pair<double, double>, 4> tiers = {
      {{t[1], 1.0}, {t[2] - t[1], 0.7}, {t[3] - t[2], 0.4}, {t[3], 0.15}}};
  double total = 0;
  for (auto [size, ratio] : tiers) {
    double share = available * ratio;
    total += std::isnan(share) ? share : std::min(share, size);
    // Filling a tier at its ratio uses size / ratio GiB. With 8 GiB and no loader the tiers give
    // 1.5, 1.0, 1.5 and about 0.198, which rounds to 4.2 GiB: -Xmx4300M and -Xmn645M.
    available -= size / ratio;
    if (available < kStopMargin) break;
  }
  // The lowest bound is a floor: 0 GiB available still gives 0.5 GiB.
  double gib = std::isnan(total) ? total : std::max(total, t[0]);
  gib = round_tenth(gib);
  if (is_32_bit(request.arch)) gib = std::min(gib, 1.0);
  MemorySizes sizes{to_mib(gib * 1024), to_mib(gib * 1024 * kYoungShare)};
  log::info(log_targets::kOptions,
            "Auto memory allocation: -Xmx{}M -Xmn{}M (available {} MiB, mod count {}, {} Java)",
            sizes.xmx, sizes.xmn, request.available_bytes >> 20, request.mod_count,
            is_32_bit(request.arch) ? "32-bit" : "64-bit");
  return sizes;
}

std::uint64_t count_mods(const std::filesystem::path& instance_dir) {
  std::uint64_t count = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(instance_dir / "mods", ec), end; !ec && it != end;
       it.increment(ec)) {
    // The entry's own type: a link to a file is not counted.
    std::error_code type_ec;
    // An entry whose type cannot be read is not counted, and the walk goes on.
    if (it->symlink_status(type_ec).type() == std::filesystem::file_type::regular) ++count;
  }
  return count;
}

MemorySizes plan_memory(bool auto_memory, std::uint64_t max_memory,
                        const std::filesystem::path& instance_dir, bool has_mod_loader,
                        java_runtime::JavaArch arch, const std::filesystem::path& meminfo) {
  // Manual sizing leaves the mod count and available memory at 0; size_memory does not look at
  // them then.
  MemoryRequest request{auto_memory, max_memory, 0, has_mod_loader, 0, arch};
  if (auto_memory) {
    request.mod_count = count_mods(instance_dir);
    request.available_bytes = available_memory_bytes(meminfo);
  }
  return size_memory(request);
}

}  // namespace brask::launch
