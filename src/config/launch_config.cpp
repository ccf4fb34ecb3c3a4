#include "config/launch_config.hpp"

#include <fmt/format.h>

#include "shared/strict_json.hpp"
#include "shared/toml_fields.hpp"

namespace brask::config {

LaunchConfig default_launch_config() { return LaunchConfig{}; }

std::expected<GcType, std::string> parse_gc_type(std::string_view text) {
  if (text == "Serial") return GcType::Serial;
  if (text == "Parallel") return GcType::Parallel;
  if (text == "G1") return GcType::G1;
  if (text == "Z") return GcType::Z;
  return std::unexpected(
      fmt::format("unknown variant `{}`, expected one of `Serial`, `Parallel`, `G1`, `Z`", text));
}

std::string_view gc_type_text(GcType gc) {
  switch (gc) {
    case GcType::Serial:
      return "Serial";
    case GcType::Parallel:
      return "Parallel";
    case GcType::G1:
      return "G1";
    case GcType::Z:
      break;
  }
  return "Z";
}

std::expected<LaunchConfig, std::string> launch_config_from_json(const Json& value) {
  return shared::with_error_text(shared::read_json_value<LaunchConfig>(value));
}

std::expected<LaunchConfig, std::string> launch_config_from_toml(const shared::toml::Value& value) {
  return shared::toml::Reader<LaunchConfig>::read(value);
}

std::expected<std::optional<Server>, std::string> server_from_json(const Json& value) {
  return shared::with_error_text(shared::read_json_value<std::optional<Server>>(value));
}

std::expected<Server, std::string> server_from_toml(const shared::toml::Value& value) {
  return shared::toml::Reader<Server>::read(value);
}

std::expected<GcType, std::string> gc_type_from_json(const Json& value) {
  return shared::with_error_text(shared::read_json_value<GcType>(value));
}

std::expected<GcType, std::string> gc_type_from_toml(const shared::toml::Value& value) {
  return shared::toml::Reader<GcType>::read(value);
}

void serialize_server_field(Json& object, const std::optional<Server>& server) {
  if (!server) {
    object["server"] = nullptr;
    return;
  }
  Json out = Json::object();
  out["ip"] = server->ip;
  out["port"] = server->port ? Json(*server->port) : Json(nullptr);
  object["server"] = std::move(out);
}

Json serialize_gc_type(GcType gc) { return Json(std::string(gc_type_text(gc))); }

void server_to_toml(shared::toml::Table& table, const std::optional<Server>& server) {
  if (!server) return;
  shared::toml::Table out;
  out.insert("ip", server->ip);
  if (server->port) out.insert("port", shared::toml::Value::from_u64(*server->port));
  table.insert("server", std::move(out));
}

shared::toml::Value gc_type_to_toml(GcType gc) { return std::string(gc_type_text(gc)); }

Json launch_config_to_json(const LaunchConfig& c) {
  Json out = Json::object();
  out["auto_memory"] = c.auto_memory;
  out["max_memory"] = c.max_memory;
  serialize_server_field(out, c.server);
  out["width"] = c.width;
  out["height"] = c.height;
  out["fullscreen"] = c.fullscreen;
  out["extra_jvm_args"] = c.extra_jvm_args;
  out["extra_mc_args"] = c.extra_mc_args;
  out["is_demo"] = c.is_demo;
  out["ignore_invalid_minecraft_certificates"] = c.ignore_invalid_minecraft_certificates;
  out["ignore_patch_discrepancies"] = c.ignore_patch_discrepancies;
  out["extra_class_paths"] = c.extra_class_paths;
  out["gc"] = serialize_gc_type(c.gc);
  out["launcher_name"] = c.launcher_name;
  out["wrap_command"] = c.wrap_command;
  out["execute_before_launch"] = c.execute_before_launch;
  out["execute_after_launch"] = c.execute_after_launch;
  out["skip_refresh_account"] = c.skip_refresh_account;
  out["skip_check_files"] = c.skip_check_files;
  out["quit_app_after_launch"] = c.quit_app_after_launch;
  return out;
}

shared::toml::Table launch_config_to_toml(const LaunchConfig& c) {
  using shared::toml::Value;
  shared::toml::Table out;
  out.insert("auto_memory", c.auto_memory);
  out.insert("max_memory", Value::from_u64(c.max_memory));
  server_to_toml(out, c.server);
  out.insert("width", Value::from_u64(c.width));
  out.insert("height", Value::from_u64(c.height));
  out.insert("fullscreen", c.fullscreen);
  out.insert("extra_jvm_args", c.extra_jvm_args);
  out.insert("extra_mc_args", c.extra_mc_args);
  out.insert("is_demo", c.is_demo);
  out.insert("ignore_invalid_minecraft_certificates", c.ignore_invalid_minecraft_certificates);
  out.insert("ignore_patch_discrepancies", c.ignore_patch_discrepancies);
  out.insert("extra_class_paths", c.extra_class_paths);
  out.insert("gc", gc_type_to_toml(c.gc));
  out.insert("launcher_name", c.launcher_name);
  out.insert("wrap_command", c.wrap_command);
  out.insert("execute_before_launch", c.execute_before_launch);
  out.insert("execute_after_launch", c.execute_after_launch);
  out.insert("skip_refresh_account", c.skip_refresh_account);
  out.insert("skip_check_files", c.skip_check_files);
  out.insert("quit_app_after_launch", c.quit_app_after_launch);
  return out;
}

}  // namespace brask::config
