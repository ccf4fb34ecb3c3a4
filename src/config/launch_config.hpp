#pragma once

// The launch section of the settings. Its `Server` and `GcType` forms and their writers also
// serve the per-instance launch settings of instance.toml.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "shared/json.hpp"
#include "shared/record_fields.hpp"
#include "shared/toml.hpp"

namespace brask::config {

// A server the game joins as soon as it has started.
struct Server {
  std::string ip;  // as entered, not checked
  std::optional<std::uint16_t> port;
  bool operator==(const Server&) const = default;
};

// The garbage collector of the game's Java process; written and read as the enumerator's name.
enum class GcType { Serial, Parallel, G1, Z, kCount };

struct LaunchConfig {
  bool auto_memory = true;
  std::uint64_t max_memory = 2048;  // MiB
  std::optional<Server> server;
  std::uint64_t width = 854;
  std::uint64_t height = 480;
  bool fullscreen = false;
  std::string extra_jvm_args;
  std::string extra_mc_args;
  bool is_demo = false;
  bool ignore_invalid_minecraft_certificates = false;
  bool ignore_patch_discrepancies = false;
  std::string extra_class_paths;
  GcType gc = GcType::G1;
  std::string launcher_name = "Brask_Launcher";
  std::string wrap_command;
  std::string execute_before_launch;
  std::string execute_after_launch;
  bool skip_refresh_account = false;
  bool skip_check_files = false;
  bool quit_app_after_launch = false;
  bool operator==(const LaunchConfig&) const = default;
};

LaunchConfig default_launch_config();

// "Serial", "Parallel", "G1", "Z"; anything else fails with the unknown-variant text.
std::expected<GcType, std::string> parse_gc_type(std::string_view text);
std::string_view gc_type_text(GcType gc);

// Readers (of the keys declared below): a missing key takes its default, an unknown key is
// skipped, a present value must fit.
std::expected<LaunchConfig, std::string> launch_config_from_json(const Json& value);
std::expected<LaunchConfig, std::string> launch_config_from_toml(const shared::toml::Value& value);
// null gives no server.
std::expected<std::optional<Server>, std::string> server_from_json(const Json& value);
std::expected<Server, std::string> server_from_toml(const shared::toml::Value& value);
// The JSON string, or any other value's reason, of the key `gc`.
std::expected<GcType, std::string> gc_type_from_json(const Json& value);
std::expected<GcType, std::string> gc_type_from_toml(const shared::toml::Value& value);

// The entry "server" of a JSON object: null, or {"ip", "port"} with "port" null when unset.
void serialize_server_field(Json& object, const std::optional<Server>& server);
Json serialize_gc_type(GcType gc);
// The table `server` inside the table being written, or nothing when no server is set.
void server_to_toml(shared::toml::Table& table, const std::optional<Server>& server);
shared::toml::Value gc_type_to_toml(GcType gc);

// The twenty keys in declaration order.
Json launch_config_to_json(const LaunchConfig& config);
// The nineteen lines of the `launch` table, then its `server` table.
shared::toml::Table launch_config_to_toml(const LaunchConfig& config);

}  // namespace brask::config

namespace brask::shared {

template <>
struct Record<config::Server> {
  static constexpr std::string_view name = "Server";
  static constexpr bool as_array = false;
  static auto fields(config::Server& s) {
    return std::tuple{field("ip", s.ip), field("port", s.port)};
  }
};

template <>
struct Record<config::LaunchConfig> {
  static constexpr std::string_view name = "LaunchConfig";
  static constexpr bool as_array = false;
  static auto fields(config::LaunchConfig& c) {
    return std::tuple{
        field_or_default("auto_memory", c.auto_memory),
        field_or_default("max_memory", c.max_memory),
        field("server", c.server),
        field_or_default("width", c.width),
        field_or_default("height", c.height),
        field_or_default("fullscreen", c.fullscreen),
        field_or_default("extra_jvm_args", c.extra_jvm_args),
        field_or_default("extra_mc_args", c.extra_mc_args),
        field_or_default("is_demo", c.is_demo),
        field_or_default("ignore_invalid_minecraft_certificates",
                         c.ignore_invalid_minecraft_certificates),
        field_or_default("ignore_patch_discrepancies", c.ignore_patch_discrepancies),
        field_or_default("extra_class_paths", c.extra_class_paths),
        field_or_default("gc", c.gc),
        field_or_default("launcher_name", c.launcher_name),
        field_or_default("wrap_command", c.wrap_command),
        field_or_default("execute_before_launch", c.execute_before_launch),
        field_or_default("execute_after_launch", c.execute_after_launch),
        field_or_default("skip_refresh_account", c.skip_refresh_account),
        field_or_default("skip_check_files", c.skip_check_files),
        field_or_default("quit_app_after_launch", c.quit_app_after_launch),
    };
  }
};

template <>
struct TextEnum<config::GcType> {
  static std::string_view text(config::GcType gc) { return config::gc_type_text(gc); }
  static std::expected<config::GcType, std::string> parse(std::string_view text) {
    return config::parse_gc_type(text);
  }
};

}  // namespace brask::shared
