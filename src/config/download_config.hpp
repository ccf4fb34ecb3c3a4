#pragma once

// The downloader's settings; the downloader takes a copy of `DownloadConfig`.

#include <cstdint>
#include <expected>
#include <string>
#include <tuple>
#include <vector>

#include "shared/json.hpp"
#include "shared/record_fields.hpp"
#include "shared/toml.hpp"

namespace brask::config {

// Alternative download sources.
struct MirrorConfig {
  std::vector<std::string> libraries;
  std::vector<std::string> assets;
  bool operator==(const MirrorConfig&) const = default;
};

struct DownloadConfig {
  std::uint64_t max_connections = 100;   // downloads in flight at once
  std::uint64_t max_download_speed = 0;  // bytes per second, 0 for no limit
  MirrorConfig mirror;
  // Read through the write-once proxy flag that the first settings load publishes.
  bool use_system_proxy = true;
  bool operator==(const DownloadConfig&) const = default;
};

std::expected<DownloadConfig, std::string> download_config_from_json(const Json& value);
std::expected<DownloadConfig, std::string> download_config_from_toml(
    const shared::toml::Value& value);
Json download_config_to_json(const DownloadConfig& config);
// Its three lines, then the table `mirror`.
shared::toml::Table download_config_to_toml(const DownloadConfig& config);

}  // namespace brask::config

namespace brask::shared {

template <>
struct Record<config::MirrorConfig> {
  static constexpr std::string_view name = "MirrorConfig";
  static constexpr bool as_array = false;
  static auto fields(config::MirrorConfig& c) {
    return std::tuple{field_or_default("libraries", c.libraries),
                      field_or_default("assets", c.assets)};
  }
};

template <>
struct Record<config::DownloadConfig> {
  static constexpr std::string_view name = "DownloadConfig";
  static constexpr bool as_array = false;
  static auto fields(config::DownloadConfig& c) {
    return std::tuple{field_or_default("max_connections", c.max_connections),
                      field_or_default("max_download_speed", c.max_download_speed),
                      field_or_default("mirror", c.mirror),
                      field_or_default("use_system_proxy", c.use_system_proxy)};
  }
};

}  // namespace brask::shared
