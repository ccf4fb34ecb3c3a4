/*
 * Names each ConfigError kind and builds the JSON error record, the kind's name plus the message,
 * that the config commands answer with.
 */
#include "config/error.hpp"

#include "shared/enum_names.hpp"
#include "shared/error_record.hpp"

namespace brask::config {

namespace {

constexpr auto kKinds = shared::enum_names<ConfigError::Kind>({
    {ConfigError::Kind::Io, "Io"},
    {ConfigError::Kind::TomlSerialize, "TomlSerialize"},
    {ConfigError::Kind::TomlDeserialize, "TomlDeserialize"},
});

}  // namespace

// The name is the enumerator's own: Kind::Io gives "Io".
std::string_view config_error_kind_name(ConfigError::Kind kind) { return kKinds.text(kind); }

Json serialize_config_error(const ConfigError& error) {
  return shared::error_record(config_error_kind_name(error.kind), Json(error.message));
}

}  // namespace brask::config
