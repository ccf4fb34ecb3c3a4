#pragma once

// The launcher's whole settings record and its JSON exchange form. The interface keeps the
// working copy and sends the whole record back after every change; install and launch receive it
// as their `config` argument.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "account/records.hpp"
#include "config/download_config.hpp"
#include "config/launch_config.hpp"
#include "config/update_channel.hpp"
#include "shared/json.hpp"
#include "shared/record_fields.hpp"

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

// The settings' keys, one list for the JSON exchange form and config.toml. No section is read
// from an array of its values.
namespace brask::shared {

template <>
struct Record<config::AppearanceConfig> {
  static constexpr std::string_view name = "AppearanceConfig";
  static constexpr bool as_array = false;
  static auto fields(config::AppearanceConfig& c) {
    return std::tuple{field_or_default("palette_follow_system", c.palette_follow_system),
                      field_or_default("palette", c.palette),
                      field_or_default("background_camera_move", c.background_camera_move),
                      field_or_default("background_parallax", c.background_parallax),
                      field("background_image", c.background_image),
                      field_or_default("background_darkness", c.background_darkness)};
  }
};

template <>
struct Record<config::AccessibilityConfig> {
  static constexpr std::string_view name = "AccessibilityConfig";
  static constexpr bool as_array = false;
  static auto fields(config::AccessibilityConfig& c) {
    return std::tuple{field_or_default("release_reminder", c.release_reminder),
                      field_or_default("snapshot_reminder", c.snapshot_reminder),
                      field_or_default("change_game_language", c.change_game_language),
                      field_or_default("disable_animations", c.disable_animations),
                      field_or_default("high_contrast_mode", c.high_contrast_mode)};
  }
};

template <>
struct Record<config::MusicConfig> {
  static constexpr std::string_view name = "MusicConfig";
  static constexpr bool as_array = false;
  static auto fields(config::MusicConfig& c) {
    return std::tuple{field_or_default("enabled", c.enabled),
                      field_or_default("resume_on_startup", c.resume_on_startup),
                      field_or_default("show_visualizer", c.show_visualizer),
                      field_or_default("pause_on_launch", c.pause_on_launch),
                      field_or_default("main_volumn", c.main_volumn),
                      field_or_default("main_volumn_background", c.main_volumn_background)};
  }
};

template <>
struct Record<config::Config> {
  static constexpr std::string_view name = "Config";
  static constexpr bool as_array = false;
  static auto fields(config::Config& c) {
    return std::tuple{field_or_default("auto_update", c.auto_update),
                      field("current_account", c.current_account),
                      field_or_default("appearance", c.appearance),
                      field_or_default("accessibility", c.accessibility),
                      field("language", c.language),
                      field_or_default("update_channel", c.update_channel),
                      field_or_default("disabled_java_runtime", c.disabled_java_runtime),
                      field_or_default("prefer_mojang_java", c.prefer_mojang_java),
                      field_or_default("launch", c.launch),
                      field_or_default("download", c.download),
                      field_or_default("music", c.music)};
  }
};

}  // namespace brask::shared
