/*
 * Reads the memory available now and the number of physical cores from kernel text files. A
 * trimming number parser and a line splitter that yields trimmed key and value pairs serve the
 * meminfo and cpuinfo texts alike. Cores are counted as distinct (package, core) pairs, so
 * hyperthreads of one core count once. The sources are tried in turn: sysfs topology first, then
 * cpuinfo blocks, then the online processor count from `sysconf`, with 1 as the last resort.
 */
#include "launch/machine.hpp"

#include <unistd.h>

#include <charconv>
#include <set>
#include <string>
#include <utility>

#include "shared/files.hpp"

namespace brask::launch {
namespace {

// 4 << 20 is 4 MiB, the most read from a /proc file.
constexpr std::size_t kProcFileCap = 4 << 20;

std::string_view trim(std::string_view text) {
  auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(" \t\r\n");
  // For example, "  12\n" yields "12".
  return text.substr(first, last - first + 1);
}

std::optional<std::uint64_t> parse_number(std::string_view text) {
  text = trim(text);
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // `from_chars` stops at the first non-digit, so "8046528 kB" parses as 8046528. Only text that
  // does not start with a digit fails.
  if (ec != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

// Calls `take(key, value)` for every "key: value" line of a kernel text.
template <class F>
void for_each_field(std::string_view text, F&& take) {
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    auto colon = line.find(':');
    if (colon == std::string_view::npos) {
      // A line without a colon is passed as a key with an empty value. A blank line thus gives an
      // empty key, which `cpuinfo_cores` takes as the end of a block.
      take(trim(line), std::string_view{});
    } else {
      take(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
  }
}

std::optional<std::uint64_t> read_number(const std::filesystem::path& file) {
  // sysfs reports every attribute as a page long, whatever it holds.
  auto text = shared::read_file(file, 4096);
  if (!text) return std::nullopt;
  return parse_number(*text);
}

std::size_t sysfs_cores(const std::filesystem::path& cpus) {
  std::set<std::pair<std::uint64_t, std::uint64_t>> cores;
  std::error_code ec;
  // An unreadable or missing directory ends the loop quietly and yields 0, which sends the caller
  // to the cpuinfo fallback.
  for (std::filesystem::directory_iterator it(cpus, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // The name must be "cpu" followed by digits only. So "cpu0" and "cpu12" pass, while "cpu",
    // "cpufreq" and "cpuidle" are skipped.
    if (name.size() <= 3 || !name.starts_with("cpu") ||
        name.find_first_not_of("0123456789", 3) != std::string::npos) {
      continue;
    }
    auto package = read_number(it->path() / "topology" / "physical_package_id");
    auto core = read_number(it->path() / "topology" / "core_id");
    // A processor missing either file is skipped. For example, cpu0 and cpu2 both at (0,0) add one
    // pair.
    if (package && core) cores.emplace(*package, *core);
  }
  return cores.size();
}

std::size_t cpuinfo_cores(const std::filesystem::path& cpuinfo) {
  auto text = shared::read_file(cpuinfo, kProcFileCap);
  if (!text) return 0;
  std::set<std::pair<std::uint64_t, std::uint64_t>> cores;
  std::optional<std::uint64_t> package, core;
  auto end_block = [&] {
    if (package && core) cores.emplace(*package, *core);
    package.reset();
    core.reset();
  };
  for_each_field(*text, [&](std::string_view key, std::string_view value) {
    if (key.empty()) {
      end_block();
    } else if (key == "physical id") {
      package = parse_number(value);
    } else if (key == "core id") {
      core = parse_number(value);
    }
  });
  // The last block is closed here too, since the text need not end with a blank line.
  end_block();
  return cores.size();
}

}  // namespace

std::optional<std::uint64_t> parse_available_memory(std::string_view meminfo) {
  std::optional<std::uint64_t> available;
  std::uint64_t free_sum = 0;
  int free_fields = 0;
  for_each_field(meminfo, [&](std::string_view key, std::string_view value) {
    // Figures are in kB ("MemAvailable:   8046528 kB").
    auto kib = parse_number(value);
    if (!kib) return;
    if (key == "MemAvailable") {
      // Kilobytes become bytes: 8388608 kB gives 8 GiB.
      available = *kib * 1024;
    } else if (key == "MemFree" || key == "Buffers" || key == "Cached") {
      free_sum += *kib * 1024;
      ++free_fields;
    }
  });
  // `MemAvailable` wins wherever it appears. The free sum is used only when it is absent.
  if (available) return available;
  if (free_fields > 0) return free_sum;
  return std::nullopt;
}

std::uint64_t available_memory_bytes(const std::filesystem::path& meminfo) {
  auto text = shared::read_file(meminfo, kProcFileCap);
  if (!text) return 0;
  return parse_available_memory(*text).value_or(0);
}

unsigned physical_core_count(const CpuFiles& files) {
  std::size_t cores = sysfs_cores(files.sysfs_cpus);
  if (cores == 0) cores = cpuinfo_cores(files.cpuinfo);
  if (cores == 0) {
    // `sysconf` returns -1 when it cannot tell, so nonpositive results fall back to 1.
    long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    cores = online > 0 ? static_cast<std::size_t>(online) : 1;
  }
  return static_cast<unsigned>(cores);
}

}  // namespace brask::launch
