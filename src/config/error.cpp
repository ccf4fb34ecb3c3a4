#include "config/error.hpp"

#include "shared/error_record.hpp"

namespace brask::config {

std::string_view config_error_kind_name(ConfigError::Kind kind) {
  switch (kind) {
    case ConfigError::Kind::Io:
      return "Io";
    case ConfigError::Kind::TomlSerialize:
      return "TomlSerialize";
    case ConfigError::Kind::TomlDeserialize:
      break;
  }
  return "TomlDeserialize";
}

Json serialize_config_error(const ConfigError& error) {
  return shared::error_record(config_error_kind_name(error.kind), Json(error.message));
}

}  // namespace brask::config
