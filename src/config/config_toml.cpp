#include "config/config_toml.hpp"

#include "config/account_entry.hpp"
#include "shared/toml_fields.hpp"

namespace brask::config {

std::expected<Config, ConfigError> parse_config_toml(std::string_view text,
                                                     const std::filesystem::path& key_folder) {
  auto fail = [](std::string message) {
    return std::unexpected(ConfigError{ConfigError::Kind::TomlDeserialize, std::move(message)});
  };
  auto document = shared::toml::parse(text);
  if (!document) return fail(document.error());
  auto config = shared::toml::Reader<Config>::read(shared::toml::Value(std::move(*document)));
  if (!config) return fail(config.error());
  if (config->current_account) {
    config->current_account = open_account_tokens(std::move(*config->current_account), key_folder);
  }
  return std::move(*config);
}

std::expected<std::string, ConfigError> config_to_toml(const Config& c,
                                                       const std::filesystem::path& key_folder) {
  using shared::toml::Table;
  using shared::toml::Value;
  auto fail = [](std::string message) {
    return std::unexpected(ConfigError{ConfigError::Kind::TomlSerialize, std::move(message)});
  };

  // Sections go in the order of the record's fields; the writer moves every table below the
  // plain keys, which gives the file's layout.
  Table root;
  root.insert("auto_update", c.auto_update);
  if (c.current_account) {
    Table entry;
    if (auto r = account_to_toml(entry, *c.current_account, key_folder); !r) return fail(r.error());
    root.insert("current_account", std::move(entry));
  }

  Table appearance;
  appearance.insert("palette_follow_system", c.appearance.palette_follow_system);
  appearance.insert("palette", c.appearance.palette);
  appearance.insert("background_camera_move", c.appearance.background_camera_move);
  appearance.insert("background_parallax", c.appearance.background_parallax);
  if (c.appearance.background_image) {
    appearance.insert("background_image", *c.appearance.background_image);
  }
  appearance.insert("background_darkness", Value::from_u64(c.appearance.background_darkness));
  root.insert("appearance", std::move(appearance));

  Table accessibility;
  accessibility.insert("release_reminder", c.accessibility.release_reminder);
  accessibility.insert("snapshot_reminder", c.accessibility.snapshot_reminder);
  accessibility.insert("change_game_language", c.accessibility.change_game_language);
  accessibility.insert("disable_animations", c.accessibility.disable_animations);
  accessibility.insert("high_contrast_mode", c.accessibility.high_contrast_mode);
  root.insert("accessibility", std::move(accessibility));

  if (c.language) root.insert("language", *c.language);
  root.insert("update_channel", std::string(update_channel_text(c.update_channel)));
  root.insert("disabled_java_runtime", shared::toml::string_array(c.disabled_java_runtime));
  root.insert("prefer_mojang_java", c.prefer_mojang_java);
  root.insert("launch", launch_config_to_toml(c.launch));
  root.insert("download", download_config_to_toml(c.download));

  Table music;
  music.insert("enabled", c.music.enabled);
  music.insert("resume_on_startup", c.music.resume_on_startup);
  music.insert("show_visualizer", c.music.show_visualizer);
  music.insert("pause_on_launch", c.music.pause_on_launch);
  music.insert("main_volumn", Value::from_u64(c.music.main_volumn));
  music.insert("main_volumn_background", Value::from_u64(c.music.main_volumn_background));
  root.insert("music", std::move(music));

  auto text = shared::toml::write(root);
  if (!text) return fail(text.error());
  return std::move(*text);
}

}  // namespace brask::config
