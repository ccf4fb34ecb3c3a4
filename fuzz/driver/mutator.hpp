#pragma once

// The mutations of the short fuzzing pass: deterministic for a given seed, so that a run that
// fails in CI fails the same way on a developer's machine.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace brask::fuzz {

// A small, fast generator whose sequence is the same on every platform and library (the
// standard distributions are not).
class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();
  // A number below `bound` (0 when `bound` is 0).
  std::uint64_t below(std::uint64_t bound);
  bool chance(unsigned one_in) { return below(one_in) == 0; }

 private:
  std::uint64_t state_;
};

// Reads a dictionary in the usual fuzzer format: one token a line, `name="value"` or `"value"`,
// with \\, \" and \xHH escapes; empty lines and lines starting with # are skipped.
std::expected<std::vector<std::string>, std::string> read_dictionary(
    const std::filesystem::path& file);

class Mutator {
 public:
  Mutator(std::uint64_t seed, std::vector<std::string> dictionary, std::size_t max_size);

  // A new input made from `base` by one to five stacked changes; `other` is another input of the
  // corpus to splice from.
  std::string mutate(const std::string& base, const std::string& other);

 private:
  void mutate_once(std::string& data, const std::string& other);
  void change_number(std::string& data);
  std::size_t position(const std::string& data, bool end_allowed);

  SplitMix64 random_;
  std::vector<std::string> dictionary_;
  std::size_t max_size_;
};

}  // namespace brask::fuzz
