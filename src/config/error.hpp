#pragma once

#include <string>
#include <string_view>

#include "shared/json.hpp"

namespace brask::config {

// The error of the `config` component; each variant wraps a foreign error's text.
struct ConfigError {
  enum class Kind {
    Io,               // reading, writing, copying or deleting a file
    TomlSerialize,    // turning a `Config` into TOML text
    TomlDeserialize,  // reading TOML text into a `Config`
    kCount,
  };
  Kind kind;
  std::string message;
};

std::string_view config_error_kind_name(ConfigError::Kind kind);

// {"kind": the variant name, "message": the wrapped error's text}.
Json serialize_config_error(const ConfigError& error);

}  // namespace brask::config
