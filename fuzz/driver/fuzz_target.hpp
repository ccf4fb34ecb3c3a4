#pragma once

// What every fuzz target defines: one function taking bytes, in the form every fuzzing engine
// calls (our short pass in `main.cpp`, AFL++'s driver in `make fuzz`). It returns 0; a fault is
// a crash, a sanitizer report, an exception escaping, or a run that never ends.

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace brask::fuzz {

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
