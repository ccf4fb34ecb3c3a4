/*
 * Checks the tiered heap sizing against worked cases, the Info lines it writes, and which entries
 * of the mods folder count, including that manual sizing reads neither the folder nor the memory
 * file.
 */
#include "launch/memory.hpp"

#include <gtest/gtest.h>

#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace brask::launch {
namespace {

namespace fs = std::filesystem;
using java_runtime::JavaArch;

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// For 16 GiB vanilla the tiers claim 1.5, 1.0 and 1.5 GiB, then 0.15 of the 9.32 GiB still
// unclaimed, about 1.4. That rounds to 5.4 GiB: 5529 MiB, and 829 for 15% of it.
TEST(MemorySizing, AutomaticSizingFollowsTheTiers) {
  struct Case {
    double available_gib;
    bool loader;
    std::uint64_t mods;
    JavaArch arch;
    MemorySizes sizes;
  } cases[] = {
      {0, false, 0, JavaArch::x64, {512, 76}},
      {0.5, false, 0, JavaArch::x64, {512, 76}},
      {2, false, 0, JavaArch::x64, {1945, 291}},
      {8, false, 0, JavaArch::x64, {4300, 645}},
      {16, false, 0, JavaArch::x64, {5529, 829}},
      {8, false, 0, JavaArch::x86, {1024, 153}},
      {8, false, 0, JavaArch::arm, {1024, 153}},
      {8, false, 0, JavaArch::unknown, {4300, 645}},  // an unprobed Java counts as 64-bit
      {1, true, 50, JavaArch::x64, {1024, 153}},
      {8, true, 100, JavaArch::x64, {5836, 875}},
      {16, true, 200, JavaArch::x64, {10137, 1520}},
      {32, true, 300, JavaArch::x64, {17203, 2580}},
      {8, false, 500, JavaArch::x64, {4300, 645}},  // mods of a vanilla instance change nothing
  };
  for (const auto& c : cases) {
    // available_gib is a double so that sizes such as 0.5 GiB can be written before they become
    // bytes.
    MemoryRequest request{true,     2048,   static_cast<std::uint64_t>(c.available_gib * kGiB),
                          c.loader, c.mods, c.arch};
    EXPECT_EQ(size_memory(request), c.sizes) << c.available_gib << " GiB, " << c.mods << " mods";
  }
}

TEST(MemorySizing, LogsWhatItChose) {
  testing::LogCapture log;
  // Manual sizing returns the set maximum and no -Xmn, whatever the loader and mod count say.
  EXPECT_EQ(size_memory({false, 2048, 8 * kGiB, true, 10, JavaArch::x64}), (MemorySizes{2048, 0}));
  // The 8 GiB shows in the log as 8192 MiB, and the 32-bit cap holds -Xmx at 1024.
  EXPECT_EQ(size_memory({true, 2048, 8 * kGiB, false, 3, JavaArch::x86}), (MemorySizes{1024, 153}));
  EXPECT_EQ(log.count(log::Level::Info, "launch::options", "Manual memory allocation: -Xmx2048M"),
            1u);
  EXPECT_EQ(log.count(log::Level::Info, "launch::options",
                      "Auto memory allocation: -Xmx1024M -Xmn153M (available 8192 MiB, mod count "
                      "3, 32-bit Java)"),
            1u);
}

TEST(MemorySizing, CountsOnlyRegularFilesInTheModsFolder) {
  testing::TempDir dir;
  // A mods folder that cannot be listed counts 0.
  EXPECT_EQ(count_mods(dir.path()), 0u);  // no mods folder
  fs::create_directories(dir.path() / "mods" / "sub");
  EXPECT_EQ(count_mods(dir.path()), 0u);
  testing::write_text(dir.path() / "mods" / "a.jar", "a");
  testing::write_text(dir.path() / "mods" / "b.jar.disabled", "b");
  testing::write_text(dir.path() / "mods" / "sub" / "c.jar", "c");
  fs::create_symlink(dir.path() / "mods" / "a.jar", dir.path() / "mods" / "link.jar");
  // Only a.jar and b.jar.disabled count: sub is a folder, c.jar lies below it, and link.jar is a
  // link.
  EXPECT_EQ(count_mods(dir.path()), 2u);

  // Manual sizing reads neither the folder nor the memory figure.
  testing::write_text(dir.path() / "meminfo", "MemAvailable: 16777216 kB\n");
  EXPECT_EQ(plan_memory(false, 3000, dir.path(), true, JavaArch::x64, dir.path() / "meminfo"),
            (MemorySizes{3000, 0}));
  // The meminfo figure is 16 GiB, and a vanilla instance ignores its two mods, so this matches the
  // 16 GiB row above.
  EXPECT_EQ(plan_memory(true, 3000, dir.path(), false, JavaArch::x64, dir.path() / "meminfo"),
            (MemorySizes{5529, 829}));
}

}  // namespace
}  // namespace brask::launch
