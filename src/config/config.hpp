#pragma once

// The launcher's whole settings record and its JSON exchange form. The interface keeps the
// working copy and sends the whole record back after every change; install and launch receive it
// as their `config` argument.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "account/records.hpp"
#include "config/download_config.hpp"
#include "config/launch_config.hpp"
#include "config/update_channel.hpp"
#include "shared/json.hpp"
#include "shell/args.hpp"

namespace brask::config {

struct AppearanceConfig {
  bool palette_follow_system = true;
  std::string palette = "Mocha";
  bool background_camera_move = true;
  bool background_parallax = true;
  std::optional<std::string> background_image;  // relative to the data root
  std::uint8_t background_darkness = 0;         // percent
  bool operator==(const AppearanceConfig&) const = default;
};

struct AccessibilityConfig {
  bool release_reminder = false;
  bool snapshot_reminder = false;
  bool change_game_language = true;
  bool disable_animations = false;
  bool high_contrast_mode = false;
  bool operator==(const AccessibilityConfig&) const = default;
};

struct MusicConfig {
  bool enabled = false;
  bool resume_on_startup = true;
  bool show_visualizer = true;
  bool pause_on_launch = false;
  std::uint8_t main_volumn = 100;  // the stored keys are spelt so
  std::uint8_t main_volumn_background = 25;
  bool operator==(const MusicConfig&) const = default;
};

struct Config {
  bool auto_update = true;
  std::optional<account::Account> current_account;
  AppearanceConfig appearance;
  AccessibilityConfig accessibility;
  std::optional<std::string> language;  // absent: follow the system language
  UpdateChannel update_channel = UpdateChannel::Release;
  std::vector<std::string> disabled_java_runtime;
  bool prefer_mojang_java = true;
  LaunchConfig launch;
  DownloadConfig download;
  MusicConfig music;
  bool operator==(const Config&) const = default;
};

Config default_config();
AppearanceConfig default_appearance_config();

// Every key at every level: a missing key takes its default, an unknown key is skipped, a present
// value must fit its type and range; null only for `current_account`, `language` and
// `background_image`. The first failure ends the read with the reader's text.
std::expected<Config, std::string> config_from_json(const Json& value);
// The eleven keys in order, every key present, null for an absent value.
Json config_to_json(const Config& config);

}  // namespace brask::config

namespace brask::shell {
template <>
struct ArgReader<config::Config> {
  static std::expected<config::Config, std::string> read(const Json& v) {
    return config::config_from_json(v);
  }
};
}  // namespace brask::shell
