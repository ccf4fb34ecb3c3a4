#include "launch/machine.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/temp_dir.hpp"

namespace brask::launch {
namespace {

namespace fs = std::filesystem;

TEST(Machine, AvailableMemoryIsTheKernelsFigureOfNow) {
  EXPECT_EQ(parse_available_memory("MemTotal:       32768000 kB\n"
                                   "MemFree:         1000000 kB\n"
                                   "MemAvailable:    8388608 kB\n"),
            std::uint64_t{8} << 30);
  // Older kernels: what is free and what the caches would give back.
  EXPECT_EQ(parse_available_memory("MemFree: 1 kB\nBuffers: 2 kB\nCached: 3 kB\n"), 6u * 1024);
  EXPECT_EQ(parse_available_memory("nothing here"), std::nullopt);

  testing::TempDir dir;
  EXPECT_EQ(available_memory_bytes(dir.path() / "missing"), 0u);
  EXPECT_GT(available_memory_bytes(), 0u);  // this machine's own
}

TEST(Machine, PhysicalCoresAreDistinctPackageAndCorePairs) {
  testing::TempDir dir;
  // Four logical processors: two cores with two threads each, on one package.
  auto add_cpu = [&](int n, int package, int core) {
    auto topology = dir.path() / "cpus" / ("cpu" + std::to_string(n)) / "topology";
    fs::create_directories(topology);
    testing::write_text(topology / "physical_package_id", std::to_string(package) + "\n");
    testing::write_text(topology / "core_id", std::to_string(core) + "\n");
  };
  add_cpu(0, 0, 0);
  add_cpu(1, 0, 1);
  add_cpu(2, 0, 0);
  add_cpu(3, 0, 1);
  fs::create_directories(dir.path() / "cpus" / "cpufreq");  // not a processor
  CpuFiles files{dir.path() / "cpus", dir.path() / "cpuinfo"};
  EXPECT_EQ(physical_core_count(files), 2u);

  // Without sysfs: /proc/cpuinfo's blocks, here two packages of one core each.
  files.sysfs_cpus = dir.path() / "none";
  testing::write_text(files.cpuinfo,
                      "processor\t: 0\nphysical id\t: 0\ncore id\t\t: 0\n\n"
                      "processor\t: 1\nphysical id\t: 0\ncore id\t\t: 0\n\n"
                      "processor\t: 2\nphysical id\t: 1\ncore id\t\t: 0\n");
  EXPECT_EQ(physical_core_count(files), 2u);

  // Neither: the processors online.
  files.cpuinfo = dir.path() / "none";
  EXPECT_EQ(physical_core_count(files), static_cast<unsigned>(::sysconf(_SC_NPROCESSORS_ONLN)));
  EXPECT_GE(physical_core_count(), 1u);
}

}  // namespace
}  // namespace brask::launch
