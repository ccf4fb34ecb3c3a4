/*
 * Maps the two enums to and from their exact text names through constant tables. It converts
 * InstanceConfig to and from TOML text and Instance records to and from JSON through the Record
 * field lists in records.hpp. It also derives the version folder id an instance starts from. TOML
 * failures come back as the parser's or reader's message, and JSON reader errors are turned into
 * text by with_error_text.
 */
#include "instance/records.hpp"

#include "log/log.hpp"
#include "shared/enum_names.hpp"
#include "shared/json_write.hpp"
#include "shared/strict_json.hpp"
#include "shared/toml_fields.hpp"

namespace brask::instance {
namespace {

// Parsing matches these names exactly, case included, so "fabric" and "NeoForge" are refused, as
// the tests check.
constexpr auto kLoaders = shared::enum_names<ModLoaderType>({
    {ModLoaderType::Fabric, "Fabric"},
    {ModLoaderType::Quilt, "Quilt"},
    {ModLoaderType::Forge, "Forge"},
    {ModLoaderType::Neoforge, "Neoforge"},
});

constexpr auto kSortOrders = shared::enum_names<InstanceSortBy>({
    {InstanceSortBy::Name, "Name"},
    {InstanceSortBy::Version, "Version"},
    {InstanceSortBy::Playtime, "Playtime"},
    {InstanceSortBy::LastPlayed, "LastPlayed"},
});

}  // namespace

std::expected<ModLoaderType, std::string> mod_loader_type_from_str(std::string_view text) {
  return kLoaders.parse(text);
}

std::string_view mod_loader_type_text(ModLoaderType type) { return kLoaders.text(type); }

std::expected<InstanceSortBy, std::string> instance_sort_by_from_str(std::string_view text) {
  return kSortOrders.parse(text);
}

std::string_view instance_sort_by_text(InstanceSortBy order) { return kSortOrders.text(order); }

std::expected<InstanceConfig, std::string> read_instance_config(std::string_view text) {
  auto document = shared::toml::parse(text);
  if (!document) return std::unexpected(std::move(document.error()));
  // There are two stages. A syntax error returns the parser's message; after that, Reader checks
  // required fields, types and ranges against the Record description, for example "missing field
  // `runtime`".
  return shared::toml::Reader<InstanceConfig>::read(shared::toml::Value(std::move(*document)));
}

std::expected<std::string, std::string> write_instance_config(const InstanceConfig& config) {
  // The writer puts every table below the plain keys, which gives the file's layout: name, icon,
  // group and the background switch, then [runtime], [launch_config] and
  // [launch_config.server].
  return shared::toml::write(shared::toml::to_table(config));
}

std::expected<InstanceConfig, std::string> instance_config_from_json(const Json& value) {
  // The JSON reader follows the same field rules as the TOML reader, and a null value counts as
  // absent.
  return shared::with_error_text(shared::read_json_value<InstanceConfig>(value));
}

Json serialize_instance(const Instance& instance) { return shared::to_json(instance); }

std::expected<Instance, std::string> deserialize_instance_json(const Json& value) {
  return shared::with_error_text(shared::read_json_value<Instance>(value));
}

void log_instance_runtime(std::string_view target, const InstanceRuntime& runtime) {
  log::info(target, "------------- Instance runtime config -------------");
  log::info(target, "-> Minecraft: {}", runtime.minecraft);
  if (runtime.mod_loader_type) {
    log::info(target, "-> Mod loader: {}", mod_loader_type_text(*runtime.mod_loader_type));
  } else {
    log::info(target, "-> Mod loader: none");
  }
  // value_or keeps the line present when no version is set, so the header and three value lines
  // are always logged.
  log::info(target, "-> Mod loader version: {}", runtime.mod_loader_version.value_or("none"));
}

std::expected<std::string, InstanceError> loader_version_id(const InstanceRuntime& runtime) {
  const std::string& game = runtime.minecraft;
  // A runtime without a loader starts from the plain game id, and any loader version is then
  // ignored.
  if (!runtime.mod_loader_type) return game;
  if (!runtime.mod_loader_version) {
    // A loader without its version cannot name a folder, so this fails with an empty detail; the
    // test expects the record to be just {"kind":"InvalidInstanceConfig"}.
    return std::unexpected(InstanceError{InstanceError::Kind::InvalidInstanceConfig, {}});
  }
  const std::string& loader = *runtime.mod_loader_version;
  switch (*runtime.mod_loader_type) {
    case ModLoaderType::Fabric:
      return "fabric-loader-" + loader + "-" + game;
    case ModLoaderType::Quilt:
      return "quilt-loader-" + loader + "-" + game;
    case ModLoaderType::Forge:
      // This is the only layout with the game id first: game 1.20.1 with loader 47.2.0 gives
      // 1.20.1-forge-47.2.0.
      return game + "-forge-" + loader;
    case ModLoaderType::Neoforge:
      // The game id is left out for this loader: 20.4.237 gives neoforge-20.4.237.
      return "neoforge-" + loader;
    // kCount is only the enum's size marker; it falls through to the plain game id.
    case ModLoaderType::kCount:
      break;
  }
  return game;
}

}  // namespace brask::instance
