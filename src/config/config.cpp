/*
 * Gives the settings' defaults and JSON exchange form by handing each record to the shared reader
 * and writer, which walk the header's key lists.
 */
#include "config/config.hpp"

#include "shared/json_write.hpp"
#include "shared/strict_json.hpp"

namespace brask::config {

Config default_config() { return Config{}; }

AppearanceConfig default_appearance_config() { return AppearanceConfig{}; }

std::expected<Config, std::string> config_from_json(const Json& value) {
  return shared::with_error_text(shared::read_json_value<Config>(value));
}

Json config_to_json(const Config& c) { return shared::to_json(c); }

}  // namespace brask::config
