#include "config/config.hpp"

#include "shared/strict_json.hpp"

namespace brask::config {

Config default_config() { return Config{}; }

AppearanceConfig default_appearance_config() { return AppearanceConfig{}; }

std::expected<Config, std::string> config_from_json(const Json& value) {
  return shared::with_error_text(shared::read_json_value<Config>(value));
}

Json config_to_json(const Config& c) {
  auto optional_text = [](const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
  };
  Json out = Json::object();
  out["auto_update"] = c.auto_update;
  out["current_account"] =
      c.current_account ? account::serialize_account(*c.current_account) : Json(nullptr);

  Json appearance = Json::object();
  appearance["palette_follow_system"] = c.appearance.palette_follow_system;
  appearance["palette"] = c.appearance.palette;
  appearance["background_camera_move"] = c.appearance.background_camera_move;
  appearance["background_parallax"] = c.appearance.background_parallax;
  appearance["background_image"] = optional_text(c.appearance.background_image);
  appearance["background_darkness"] = c.appearance.background_darkness;
  out["appearance"] = std::move(appearance);

  Json accessibility = Json::object();
  accessibility["release_reminder"] = c.accessibility.release_reminder;
  accessibility["snapshot_reminder"] = c.accessibility.snapshot_reminder;
  accessibility["change_game_language"] = c.accessibility.change_game_language;
  accessibility["disable_animations"] = c.accessibility.disable_animations;
  accessibility["high_contrast_mode"] = c.accessibility.high_contrast_mode;
  out["accessibility"] = std::move(accessibility);

  out["language"] = optional_text(c.language);
  out["update_channel"] = std::string(update_channel_text(c.update_channel));
  out["disabled_java_runtime"] = c.disabled_java_runtime;
  out["prefer_mojang_java"] = c.prefer_mojang_java;
  out["launch"] = launch_config_to_json(c.launch);
  out["download"] = download_config_to_json(c.download);

  Json music = Json::object();
  music["enabled"] = c.music.enabled;
  music["resume_on_startup"] = c.music.resume_on_startup;
  music["show_visualizer"] = c.music.show_visualizer;
  music["pause_on_launch"] = c.music.pause_on_launch;
  music["main_volumn"] = c.music.main_volumn;
  music["main_volumn_background"] = c.music.main_volumn_background;
  out["music"] = std::move(music);
  return out;
}

}  // namespace brask::config
