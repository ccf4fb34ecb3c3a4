#pragma once

// config.toml: the stored form of the settings.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "config/config.hpp"
#include "config/error.hpp"

namespace brask::config {

// Any TOML text into a complete `Config`: missing keys take their defaults, unknown keys of any
// type are skipped, present values must fit; otherwise `TomlDeserialize` with the reader's text.
// Sealed tokens are opened with the key in `key_folder`.
std::expected<Config, ConfigError> parse_config_toml(std::string_view text,
                                                     const std::filesystem::path& key_folder);

// The whole file in its fixed layout, tokens sealed with the key in `key_folder`; `TomlSerialize`
// when a token cannot be sealed or a text cannot be written.
std::expected<std::string, ConfigError> config_to_toml(const Config& config,
                                                       const std::filesystem::path& key_folder);

}  // namespace brask::config
