/*
 * Each reader opens a Fields over the value and lets each key overwrite its member of a defaulted
 * struct. Nested sections and enumerations go to their own readers through read_with, and the
 * struct is returned only when finish succeeds. read_config is the top of the chain and reaches
 * every other reader through launch, download and the other sections; only the account reader
 * comes from the caller.
 */
#pragma once

// The readers of the settings sections, written once for both stored forms: `Fields` is
// `shell::JsonFields` for the JSON exchange form and `shared::toml::Fields` for config.toml.
// Each starts from the section's defaults and takes what the value gives.

#include <expected>
#include <string>

#include "config/config.hpp"
#include "shared/toml_fields.hpp"
#include "shell/json_fields.hpp"

namespace brask::config {

// An enumeration written as a string; `parse` judges the text.
template <class Fields, class Parse>
auto read_enum(const typename Fields::Value& v, Parse parse) -> decltype(parse(std::string())) {
  using T = typename Fields::traits_type;
  // The value must first read as a string; a value that does not fails here, before parse sees it.
  auto text = T::template read<std::string>(v);
  if (!text) return std::unexpected(T::invalid_type(v, "string or map"));
  // For example, parse_gc_type("G1") gives GcType::G1, and unknown text gives its error.
  return parse(*text);
}

template <class Fields>
std::expected<GcType, std::string> read_gc(const typename Fields::Value& v) {
  return read_enum<Fields>(v, parse_gc_type);
}

template <class Fields>
std::expected<UpdateChannel, std::string> read_update_channel(const typename Fields::Value& v) {
  return read_enum<Fields>(v, parse_update_channel);
}

template <class Fields>
std::expected<Server, std::string> read_server(const typename Fields::Value& v) {
  Fields f(v, "struct Server");
  Server s;
  // require makes ip mandatory; port uses read, so a server without a port reads with port unset.
  f.require("ip", s.ip);
  f.read("port", s.port);
  // The reads' results are not checked one by one; finish gives the outcome for all of them, and s
  // is returned only when it succeeds.
  if (auto r = f.finish(); !r) return std::unexpected(r.error());
  return s;
}

template <class Fields>
std::expected<LaunchConfig, std::string> read_launch(const typename Fields::Value& v) {
  Fields f(v, "struct LaunchConfig");
  // Seeding with the defaults lets missing keys keep them: a value with only width = 1280 yields
  // height 480, gc G1 and max_memory 2048.
  LaunchConfig c = default_launch_config();
  f.read("auto_memory", c.auto_memory);
  f.read("max_memory", c.max_memory);
  // A present server is read whole by read_server into the optional; an absent key leaves it
  // unset, as in the defaults.
  f.read_with("server", c.server, read_server<Fields>);
  f.read("width", c.width);
  f.read("height", c.height);
  f.read("fullscreen", c.fullscreen);
  f.read("extra_jvm_args", c.extra_jvm_args);
  f.read("extra_mc_args", c.extra_mc_args);
  f.read("is_demo", c.is_demo);
  f.read("ignore_invalid_minecraft_certificates", c.ignore_invalid_minecraft_certificates);
  f.read("ignore_patch_discrepancies", c.ignore_patch_discrepancies);
  f.read("extra_class_paths", c.extra_class_paths);
  // gc is stored as its name, so it goes through read_gc rather than a plain read.
  f.read_with("gc", c.gc, read_gc<Fields>);
  f.read("launcher_name", c.launcher_name);
  f.read("wrap_command", c.wrap_command);
  f.read("execute_before_launch", c.execute_before_launch);
  f.read("execute_after_launch", c.execute_after_launch);
  f.read("skip_refresh_account", c.skip_refresh_account);
  f.read("skip_check_files", c.skip_check_files);
  f.read("quit_app_after_launch", c.quit_app_after_launch);
  if (auto r = f.finish(); !r) return std::unexpected(r.error());
  return c;
}

template <class Fields>
std::expected<MirrorConfig, std::string> read_mirror(const typename Fields::Value& v) {
  Fields f(v, "struct MirrorConfig");
  MirrorConfig c;
  f.read("libraries", c.libraries);
  f.read("assets", c.assets);
  if (auto r = f.finish(); !r) return std::unexpected(r.error());
  return c;
}

template <class Fields>
std::expected<DownloadConfig, std::string> read_download(const typename Fields::Value& v) {
  Fields f(v, "struct DownloadConfig");
  // DownloadConfig's member initializers are its defaults: a table holding only max_download_speed
  // keeps max_connections 100 and use_system_proxy true.
  DownloadConfig c;
  f.read("max_connections", c.max_connections);
  f.read("max_download_speed", c.max_download_speed);
  // mirror is read by read_mirror, whose lists start empty.
  f.read_with("mirror", c.mirror, read_mirror<Fields>);
  f.read("use_system_proxy", c.use_system_proxy);
  if (auto r = f.finish(); !r) return std::unexpected(r.error());
  return c;
}

template <class Fields>
std::expected<AppearanceConfig, std::string> read_appearance(const typename Fields::Value& v) {
  Fields f(v, "struct AppearanceConfig");
  AppearanceConfig c = default_appearance_config();
  f.read("palette_follow_system", c.palette_follow_system);
  f.read("palette", c.palette);
  f.read("background_camera_move", c.background_camera_move);
  f.read("background_parallax", c.background_parallax);
  f.read("background_image", c.background_image);
  f.read("background_darkness", c.background_darkness);
  if (auto r = f.finish(); !r) return std::unexpected(r.error());
  return c;
}

template <class Fields>
std::expected<AccessibilityConfig, std::string> read_accessibility(
    const typename Fields::Value& v) {
  Fields f(v, "struct AccessibilityConfig");
  // Plain construction supplies this section's defaults, as it does for download and music.
  AccessibilityConfig c;
  f.read("release_reminder", c.release_reminder);
  f.read("snapshot_reminder", c.snapshot_reminder);
  f.read("change_game_language", c.change_game_language);
  f.read("disable_animations", c.disable_animations);
  f.read("high_contrast_mode", c.high_contrast_mode);
  if (auto r = f.finish(); !r) return std::unexpected(r.error());
  return c;
}

template <class Fields>
std::expected<MusicConfig, std::string> read_music(const typename Fields::Value& v) {
  Fields f(v, "struct MusicConfig");
  MusicConfig c;
  f.read("enabled", c.enabled);
  f.read("resume_on_startup", c.resume_on_startup);
  f.read("show_visualizer", c.show_visualizer);
  f.read("pause_on_launch", c.pause_on_launch);
  f.read("main_volumn", c.main_volumn);
  f.read("main_volumn_background", c.main_volumn_background);
  if (auto r = f.finish(); !r) return std::unexpected(r.error());
  return c;
}

// `read_account(value)` reads a present `current_account` into an `Account` or an optional one.
template <class Fields, class AccountReader>
std::expected<Config, std::string> read_config(const typename Fields::Value& v,
                                               AccountReader read_account) {
  Fields f(v, "struct Config");
  // Every nested reader starts again from its own section's defaults, so a missing key at any
  // depth keeps its default value.
  Config c = default_config();
  f.read("auto_update", c.auto_update);
  f.read_with("current_account", c.current_account, read_account);
  f.read_with("appearance", c.appearance, read_appearance<Fields>);
  f.read_with("accessibility", c.accessibility, read_accessibility<Fields>);
  f.read("language", c.language);
  // update_channel, like gc, is stored as text and parsed through read_update_channel.
  f.read_with("update_channel", c.update_channel, read_update_channel<Fields>);
  f.read("disabled_java_runtime", c.disabled_java_runtime);
  f.read("prefer_mojang_java", c.prefer_mojang_java);
  f.read_with("launch", c.launch, read_launch<Fields>);
  f.read_with("download", c.download, read_download<Fields>);
  f.read_with("music", c.music, read_music<Fields>);
  if (auto r = f.finish(); !r) return std::unexpected(r.error());
  return c;
}

}  // namespace brask::config
