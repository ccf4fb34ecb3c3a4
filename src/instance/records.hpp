#pragma once

// An instance as instance.toml describes it and as the interface sees it, their stored and
// exchanged forms, and the id of the version folder an instance's game starts from.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "config/launch_config.hpp"
#include "instance/error.hpp"
#include "shared/json.hpp"
#include "shared/record_fields.hpp"

namespace brask::instance {

enum class ModLoaderType { Fabric, Quilt, Forge, Neoforge, kCount };

// "Fabric", "Quilt", "Forge", "Neoforge", matched exactly.
std::expected<ModLoaderType, std::string> mod_loader_type_from_str(std::string_view text);
std::string_view mod_loader_type_text(ModLoaderType type);

// What an instance runs: the game version id and, for a modded game, the loader and its version.
struct InstanceRuntime {
  std::string minecraft;
  std::optional<ModLoaderType> mod_loader_type;
  std::optional<std::string> mod_loader_version;
  bool operator==(const InstanceRuntime&) const = default;
};

// The instance's own launch options. Every member after the switch overrides the global launch
// setting of the same name when present; the launch applies them, this record applies nothing.
struct InstanceLaunchConfig {
  bool enable_instance_specific_settings = false;
  std::optional<std::string> java_path;
  std::optional<bool> auto_memory;
  std::optional<std::uint64_t> max_memory;  // MiB
  std::optional<config::Server> server;
  std::optional<std::uint64_t> width;
  std::optional<std::uint64_t> height;
  std::optional<bool> fullscreen;
  std::optional<std::string> extra_jvm_args;
  std::optional<std::string> extra_mc_args;
  std::optional<bool> is_demo;
  std::optional<bool> ignore_invalid_minecraft_certificates;
  std::optional<bool> ignore_patch_discrepancies;
  std::optional<std::string> extra_class_paths;
  std::optional<config::GcType> gc;
  std::optional<std::string> launcher_name;
  std::optional<std::string> wrap_command;
  std::optional<std::string> execute_before_launch;
  std::optional<std::string> execute_after_launch;
  std::optional<bool> skip_check_files;
  std::optional<bool> quit_app_after_launch;
  bool operator==(const InstanceLaunchConfig&) const = default;
};

// The content of instance.toml.
struct InstanceConfig {
  std::string name;
  std::optional<std::string> icon;  // kept as given
  InstanceRuntime runtime;
  std::optional<std::vector<std::string>>
      group;  // tags, kept as given ("starred" marks a favourite)
  InstanceLaunchConfig launch_config;
  bool use_as_launcher_background = false;
  bool operator==(const InstanceConfig&) const = default;
};

// An instance as the interface sees it; built from its folder on every read, never stored.
struct Instance {
  InstanceConfig config;
  bool installed = false;
  std::string id;                            // the folder's name
  std::optional<std::uint64_t> last_played;  // milliseconds since the Unix epoch
  bool has_background = false;
  bool operator==(const Instance&) const = default;
};

enum class InstanceSortBy { Name, Version, Playtime, LastPlayed, kCount };

// "Name", "Version", "Playtime", "LastPlayed", matched exactly.
std::expected<InstanceSortBy, std::string> instance_sort_by_from_str(std::string_view text);
std::string_view instance_sort_by_text(InstanceSortBy order);

// instance.toml: the text read (the TOML reader's message on failure) and written.
std::expected<InstanceConfig, std::string> read_instance_config(std::string_view text);
std::expected<std::string, std::string> write_instance_config(const InstanceConfig& config);

// The JSON forms: every key written, an absent value as null.
std::expected<InstanceConfig, std::string> instance_config_from_json(const Json& value);
Json serialize_instance(const Instance& instance);
std::expected<Instance, std::string> deserialize_instance_json(const Json& value);

// The id of the version folder the instance's game is installed under and started from.
std::expected<std::string, InstanceError> loader_version_id(const InstanceRuntime& runtime);

// The four Info lines with which an install and a launch name the game and its mod loader
// under `target`.
void log_instance_runtime(std::string_view target, const InstanceRuntime& runtime);

}  // namespace brask::instance

namespace brask::shared {

template <>
struct TextEnum<instance::ModLoaderType> {
  static std::string_view text(instance::ModLoaderType type) {
    return instance::mod_loader_type_text(type);
  }
  static std::expected<instance::ModLoaderType, std::string> parse(std::string_view text) {
    return instance::mod_loader_type_from_str(text);
  }
};

template <>
struct TextEnum<instance::InstanceSortBy> {
  static std::string_view text(instance::InstanceSortBy order) {
    return instance::instance_sort_by_text(order);
  }
  static std::expected<instance::InstanceSortBy, std::string> parse(std::string_view text) {
    return instance::instance_sort_by_from_str(text);
  }
};

template <>
struct Record<instance::InstanceRuntime> {
  static constexpr std::string_view name = "InstanceRuntime";
  static auto fields(instance::InstanceRuntime& r) {
    return std::tuple{field("minecraft", r.minecraft), field("mod_loader_type", r.mod_loader_type),
                      field("mod_loader_version", r.mod_loader_version)};
  }
};

template <>
struct Record<instance::InstanceLaunchConfig> {
  static constexpr std::string_view name = "InstanceLaunchConfig";
  static auto fields(instance::InstanceLaunchConfig& c) {
    return std::tuple{
        field("enable_instance_specific_settings", c.enable_instance_specific_settings),
        field("java_path", c.java_path),
        field("auto_memory", c.auto_memory),
        field("max_memory", c.max_memory),
        field("server", c.server),
        field("width", c.width),
        field("height", c.height),
        field("fullscreen", c.fullscreen),
        field("extra_jvm_args", c.extra_jvm_args),
        field("extra_mc_args", c.extra_mc_args),
        field("is_demo", c.is_demo),
        field("ignore_invalid_minecraft_certificates", c.ignore_invalid_minecraft_certificates),
        field("ignore_patch_discrepancies", c.ignore_patch_discrepancies),
        field("extra_class_paths", c.extra_class_paths),
        field("gc", c.gc),
        field("launcher_name", c.launcher_name),
        field("wrap_command", c.wrap_command),
        field("execute_before_launch", c.execute_before_launch),
        field("execute_after_launch", c.execute_after_launch),
        field("skip_check_files", c.skip_check_files),
        field("quit_app_after_launch", c.quit_app_after_launch),
    };
  }
};

template <>
struct Record<instance::InstanceConfig> {
  static constexpr std::string_view name = "InstanceConfig";
  static auto fields(instance::InstanceConfig& c) {
    return std::tuple{field("name", c.name),
                      field("icon", c.icon),
                      field("runtime", c.runtime),
                      field("group", c.group),
                      field_or_default("launch_config", c.launch_config),
                      field_or_default("use_as_launcher_background", c.use_as_launcher_background)};
  }
};

template <>
struct Record<instance::Instance> {
  static constexpr std::string_view name = "Instance";
  static auto fields(instance::Instance& i) {
    return std::tuple{field("config", i.config), field("installed", i.installed), field("id", i.id),
                      field("last_played", i.last_played),
                      field("has_background", i.has_background)};
  }
};

}  // namespace brask::shared
