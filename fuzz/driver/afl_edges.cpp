// Coverage for AFL++ from GCC's own instrumentation. The GCC plugin of Debian's AFL++ refuses
// the compiler it ships beside (it was built against an earlier revision of GCC 12), and its
// LLVM mode is clang 14, which cannot compile our C++23 (std::expected). GCC calls this
// function at the start of every basic block of code built with -fsanitize-coverage=trace-pc;
// it records the transition from the previous block into AFL++'s map, as AFL++'s own
// instrumentation does. The map, the fork server and the persistent loop are AFL++'s runtime
// (afl-compiler-rt.o) and its driver (libAFLDriver.a).

#include <cstdint>

extern "C" {
extern unsigned char* __afl_area_ptr;
extern const char __executable_start[];
}

namespace {
// AFL++'s default map size; afl-fuzz allocates at least this much.
constexpr std::uintptr_t kMapMask = (1u << 16) - 1;
thread_local std::uintptr_t previous_block = 0;
}  // namespace

extern "C" __attribute__((no_sanitize_coverage, no_sanitize_address, no_sanitize("undefined"))) void
__sanitizer_cov_trace_pc() {
  // The offset within the program, so the same block maps to the same slot in every run whatever
  // address the program was loaded at.
  auto offset = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)) -
                reinterpret_cast<std::uintptr_t>(__executable_start);
  auto block = (offset ^ (offset >> 16) ^ (offset >> 5)) & kMapMask;
  __afl_area_ptr[block ^ previous_block]++;
  previous_block = block >> 1;
}
