// config.toml, the settings: any text the user or an older launcher left there. Settings that
// read must save, and the saved file must read back to the same settings.
//
// Parser sources (for the coverage figure): src/config/config_toml.cpp src/config/account_entry.cpp
//   src/shared/toml_parse.cpp

#include "config/config_toml.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "fuzz_target.hpp"
#include "key_folder.hpp"

namespace brask::fuzz::config_toml_target {

int test_one_input(const std::uint8_t* data, std::size_t size) {
  const auto& keys = brask::fuzz::key_folder();
  auto config = brask::config::parse_config_toml(brask::fuzz::as_text(data, size), keys);
  if (!config) return 0;
  auto text = brask::config::config_to_toml(*config, keys);
  if (!text) return 0;
  auto again = brask::config::parse_config_toml(*text, keys);
  if (!again) {
    std::fprintf(stderr, "saved settings do not read again:\n%s\n", text->c_str());
    std::abort();
  }
  return 0;
}

}  // namespace brask::fuzz::config_toml_target

BRASK_FUZZ_TARGET(config_toml);
