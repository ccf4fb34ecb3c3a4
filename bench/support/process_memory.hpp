#pragma once

// What the benchmarks read of their own process's memory.

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

namespace brask::bench {

// Resident memory now, in KiB.
inline long resident_kib() {
  long pages = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The most resident memory the process has had, in KiB.
inline long peak_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace brask::bench
