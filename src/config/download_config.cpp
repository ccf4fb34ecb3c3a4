/*
 * Converts DownloadConfig to and from JSON and TOML by handing it to the shared generic readers
 * and writers, which walk the key list that Record<DownloadConfig> declares in the header.
 */
#include "config/download_config.hpp"

#include "shared/json_write.hpp"
#include "shared/strict_json.hpp"
#include "shared/toml_fields.hpp"

namespace brask::config {

std::expected<DownloadConfig, std::string> download_config_from_json(const Json& value) {
  // with_error_text gives the JSON reader's failure the same string error type the TOML reader
  // returns.
  return shared::with_error_text(shared::read_json_value<DownloadConfig>(value));
}

std::expected<DownloadConfig, std::string> download_config_from_toml(
    const shared::toml::Value& value) {
  return shared::toml::Reader<DownloadConfig>::read(value);
}

Json download_config_to_json(const DownloadConfig& c) { return shared::to_json(c); }

shared::toml::Table download_config_to_toml(const DownloadConfig& c) {
  return shared::toml::to_table(c);
}

}  // namespace brask::config
