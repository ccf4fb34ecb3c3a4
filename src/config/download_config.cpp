#include "config/download_config.hpp"

#include "shared/strict_json.hpp"
#include "shared/toml_fields.hpp"

namespace brask::config {

std::expected<DownloadConfig, std::string> download_config_from_json(const Json& value) {
  return shared::with_error_text(shared::read_json_value<DownloadConfig>(value));
}

std::expected<DownloadConfig, std::string> download_config_from_toml(
    const shared::toml::Value& value) {
  return shared::toml::Reader<DownloadConfig>::read(value);
}

Json download_config_to_json(const DownloadConfig& c) {
  Json out = Json::object();
  out["max_connections"] = c.max_connections;
  out["max_download_speed"] = c.max_download_speed;
  out["mirror"] = Json{{"libraries", c.mirror.libraries}, {"assets", c.mirror.assets}};
  out["use_system_proxy"] = c.use_system_proxy;
  return out;
}

shared::toml::Table download_config_to_toml(const DownloadConfig& c) {
  using shared::toml::Value;
  shared::toml::Table mirror;
  mirror.insert("libraries", shared::toml::string_array(c.mirror.libraries));
  mirror.insert("assets", shared::toml::string_array(c.mirror.assets));
  shared::toml::Table out;
  out.insert("max_connections", Value::from_u64(c.max_connections));
  out.insert("max_download_speed", Value::from_u64(c.max_download_speed));
  out.insert("mirror", std::move(mirror));
  out.insert("use_system_proxy", c.use_system_proxy);
  return out;
}

}  // namespace brask::config
