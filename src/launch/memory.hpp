#pragma once

// The game's Java heap: the maximum (-Xmx) and, with automatic sizing, the young generation
// (-Xmn), in MiB. Automatic sizing grows with the memory available at launch and, for modded
// instances, with the number of mods, in four tiers of diminishing share; a 32-bit Java keeps to
// 1 GiB.

#include <cstdint>
#include <filesystem>

#include "java_runtime/records.hpp"

namespace brask::launch {

struct MemoryRequest {
  bool auto_memory = true;
  std::uint64_t max_memory = 2048;  // MiB, used only without automatic sizing
  std::uint64_t available_bytes = 0;
  bool has_mod_loader = false;
  std::uint64_t mod_count = 0;
  java_runtime::JavaArch arch = java_runtime::JavaArch::unknown;  // unknown counts as 64-bit
};

// 0 leaves the option out.
struct MemorySizes {
  std::uint64_t xmx = 0;
  std::uint64_t xmn = 0;
  bool operator==(const MemorySizes&) const = default;
};

// The sizes for the request, with the Info line under "launch::options" that explains them.
MemorySizes size_memory(const MemoryRequest& request);

// The regular files directly in the instance's `mods` folder (folders and links do not count);
// 0 when it cannot be listed. No file is opened.
std::uint64_t count_mods(const std::filesystem::path& instance_dir);

// The sizes for a launch: with automatic sizing the mods are counted and the available memory
// read now (from `meminfo`), otherwise neither.
MemorySizes plan_memory(bool auto_memory, std::uint64_t max_memory,
                        const std::filesystem::path& instance_dir, bool has_mod_loader,
                        java_runtime::JavaArch arch,
                        const std::filesystem::path& meminfo = "/proc/meminfo");

}  // namespace brask::launch
