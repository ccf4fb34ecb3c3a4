#pragma once

// What a launch asks of the machine: the memory available now and the number of physical
// processor cores, read from the kernel's files (tests point them elsewhere).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace brask::launch {

// `MemAvailable` of a /proc/meminfo text in bytes; without it (kernels before 3.14) the sum of
// `MemFree`, `Buffers` and `Cached`; nothing when neither is there.
std::optional<std::uint64_t> parse_available_memory(std::string_view meminfo);

// The memory available now, in bytes; 0 when the file cannot be read or holds no figure.
std::uint64_t available_memory_bytes(const std::filesystem::path& meminfo = "/proc/meminfo");

struct CpuFiles {
  std::filesystem::path sysfs_cpus = "/sys/devices/system/cpu";
  std::filesystem::path cpuinfo = "/proc/cpuinfo";
};

// The distinct (package, core) pairs of the processors the system lists, from sysfs
// (cpu<N>/topology/physical_package_id and core_id), else from /proc/cpuinfo ("physical id" and
// "core id"), else the number of processors online; at least 1.
unsigned physical_core_count(const CpuFiles& files = {});

}  // namespace brask::launch
