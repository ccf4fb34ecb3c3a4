#pragma once

// The settings file and the background image: what the `config` commands do.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "config/config.hpp"
#include "config/error.hpp"
#include "folder/data_location.hpp"
#include "shared/proxy_flag.hpp"

namespace brask::config {

// The custom background image, in the data root, always under this name.
inline constexpr std::string_view kBackgroundImage = "background_image";

// Writes `default_config` over the settings file and returns it.
std::expected<Config, ConfigError> reset_config_file(const folder::DataLocation& location);

// Reads the settings file and writes it back in its written form. A missing file, one that
// cannot be read as text, or one that is not the settings in TOML is replaced by the defaults; an
// existing broken file is first moved aside as "config.toml.corrupt-<unix seconds>". The first
// load that yields a record publishes its `use_system_proxy` to `proxy`. Where the file cannot
// be written (a full or read-only data folder) the load still answers, with a warning: an intact
// file its settings, a missing or broken one the defaults, which cannot be kept (a broken file is
// still moved aside where the folder allows it); a save then fails. The lock is not needed to
// read the file in a folder that refuses files.
std::expected<Config, ConfigError> load_config_file(const folder::DataLocation& location,
                                                    shared::ProxyFlag& proxy);

// Writes the record over the settings file.
std::expected<void, ConfigError> save_config_file(const folder::DataLocation& location,
                                                  const Config& config);

// Copies a regular file to `background_image` in the data root, replacing an older one only once
// the copy is complete; answers the stored name. Only a picture (PNG, JPEG, GIF or WebP by its
// first bytes) is copied; anything else is refused (`Io`) and nothing is written.
std::expected<std::string, ConfigError> set_background_image(const folder::DataLocation& location,
                                                             const std::filesystem::path& source);

// Deletes `background_image` from the data root; nothing to do when there is none.
std::expected<void, ConfigError> remove_background_image(const folder::DataLocation& location);

}  // namespace brask::config
