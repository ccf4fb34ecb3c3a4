/*
 * Converts LaunchConfig and its Server and GcType parts between structs, JSON and TOML.
 * Whole-struct conversions go to the shared generic readers and writers, which walk the Record
 * field lists in the header. GcType goes through TextEnum<GcType>, which calls parse_gc_type and
 * gc_type_text, and both of those are backed by kGcTypes.
 */
#include "config/launch_config.hpp"

#include <fmt/format.h>

#include "shared/enum_names.hpp"
#include "shared/json_write.hpp"
#include "shared/strict_json.hpp"
#include "shared/toml_fields.hpp"

namespace brask::config {

LaunchConfig default_launch_config() { return LaunchConfig{}; }

namespace {

// One table serves both directions, so a written name reads back as the same value: GcType::Z is
// written "Z", and "Z" parses to GcType::Z.
constexpr auto kGcTypes = shared::enum_names<GcType>({
    {GcType::Serial, "Serial"},
    {GcType::Parallel, "Parallel"},
    {GcType::G1, "G1"},
    {GcType::Z, "Z"},
});

}  // namespace

std::expected<GcType, std::string> parse_gc_type(std::string_view text) {
  return kGcTypes.parse(text);
}

std::string_view gc_type_text(GcType gc) { return kGcTypes.text(gc); }

std::expected<LaunchConfig, std::string> launch_config_from_json(const Json& value) {
  return shared::with_error_text(shared::read_json_value<LaunchConfig>(value));
}

std::expected<LaunchConfig, std::string> launch_config_from_toml(const shared::toml::Value& value) {
  return shared::toml::Reader<LaunchConfig>::read(value);
}

std::expected<std::optional<Server>, std::string> server_from_json(const Json& value) {
  return shared::with_error_text(shared::read_json_value<std::optional<Server>>(value));
}

// TOML has no null, so this reads a present server table; an unset server is a missing key.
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
  object["server"] = shared::to_json(server);
}

Json serialize_gc_type(GcType gc) { return shared::to_json(gc); }

void server_to_toml(shared::toml::Table& table, const std::optional<Server>& server) {
  // Unlike the JSON form, which writes the key even when no server is set, an unset server adds no
  // key here.
  if (server) table.insert("server", shared::toml::to_value(*server));
}

shared::toml::Value gc_type_to_toml(GcType gc) { return shared::toml::to_value(gc); }

Json launch_config_to_json(const LaunchConfig& c) { return shared::to_json(c); }

shared::toml::Table launch_config_to_toml(const LaunchConfig& c) {
  return shared::toml::to_table(c);
}

}  // namespace brask::config
