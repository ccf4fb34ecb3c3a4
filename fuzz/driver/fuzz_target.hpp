#pragma once

// What every fuzz target defines: one function taking bytes, returning 0; a fault is a crash, a
// sanitizer report, an exception escaping, or a run that never ends. A target file keeps all its
// names in its own namespace, brask::fuzz::<name>_target, defines `test_one_input` there and
// ends with BRASK_FUZZ_TARGET(<name>);
//
// The short pass compiles every target into one program, `brask_fuzz`, in unity batches (their
// shared headers are the most of each file's compile), so the macro adds the function to the
// program's table under its name; a target's namespace keeps its helpers apart from the other
// targets' in the same batch. Built alone (AFL++'s campaigns), the macro defines
// `LLVMFuzzerTestOneInput`, the entry every fuzzing engine calls. Either way the program runs
// one target a process; a target prepares what it needs on its first input (a function's static,
// as in key_folder.hpp), not in an engine's initialisation hook, which the short pass lacks.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brask::fuzz {

using TestOneInput = int (*)(const std::uint8_t* data, std::size_t size);

#ifdef BRASK_FUZZ_ONE_PROGRAM
// Adds a target to the short pass's table (fuzz/driver/main.cpp); the result only gives the
// registration a variable to initialise.
bool add_target(std::string_view name, TestOneInput test_one_input);

#define BRASK_FUZZ_TARGET(name)              \
  [[maybe_unused]] const bool name##_added = \
      ::brask::fuzz::add_target(#name, &::brask::fuzz::name##_target::test_one_input)
#else
#define BRASK_FUZZ_TARGET(name)                                                       \
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { \
    return ::brask::fuzz::name##_target::test_one_input(data, size);                  \
  }                                                                                   \
  static_assert(true)
#endif

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// An input cut into what a target needs: a first byte choosing among the target's readers, and
// texts separated by a marker no seed needs elsewhere.
class InputParts {
 public:
  explicit InputParts(std::string_view text) : rest_(text) {}

  // The first byte (0 for an empty input), removed from what is left.
  unsigned char choice() {
    if (rest_.empty()) return 0;
    auto byte = static_cast<unsigned char>(rest_.front());
    rest_.remove_prefix(1);
    return byte;
  }

  // The text up to the next `separator` (or all that is left), removed with the separator.
  std::string_view next(std::string_view separator) {
    auto at = rest_.find(separator);
    auto part = rest_.substr(0, at);
    rest_ = at == std::string_view::npos ? std::string_view{} : rest_.substr(at + separator.size());
    return part;
  }

  std::string_view rest() const { return rest_; }

 private:
  std::string_view rest_;
};

}  // namespace brask::fuzz
