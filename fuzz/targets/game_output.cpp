// One line of the game's output as the launch shows it: the access token masked in each of its
// forms and where a line cuts it, and the control characters dropped from the lines kept for the
// page. The first byte chooses how many of the next bytes make the token (written in hexadecimal,
// as tokens are text); the rest is the line. No form of the token may remain in what is shown.
//
// Parser sources (for the coverage figure): src/launch/output_monitor.cpp

#include <cstdlib>
#include <string>

#include "fuzz_target.hpp"
#include "launch/output_monitor.hpp"

namespace brask::fuzz::game_output_target {

int test_one_input(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::size_t token_bytes = 4 + data[0] % 29;
  if (size < 1 + token_bytes) return 0;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string token;
  for (std::size_t i = 1; i <= token_bytes; ++i) {
    token.push_back(kDigits[data[i] >> 4]);
    token.push_back(kDigits[data[i] & 0x0f]);
  }
  auto line = brask::fuzz::as_text(data + 1 + token_bytes, size - 1 - token_bytes);
  auto forms = brask::launch::secret_forms(token);
  std::string shown = brask::launch::mask_secret(line, forms);
  std::string lower = shown;
  for (auto& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto& form : forms) {
    if (lower.find(form) != std::string::npos) std::abort();
  }
  for (char c : brask::launch::without_controls(shown)) {
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') std::abort();
  }
  return 0;
}

}  // namespace brask::fuzz::game_output_target

BRASK_FUZZ_TARGET(game_output);
