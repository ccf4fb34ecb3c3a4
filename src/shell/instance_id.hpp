#pragma once

#include <string>

#include "shared/paths.hpp"
#include "shell/args.hpp"

namespace brask::shell {

// An instance identifier from a call. It names a folder below `instances`, so it must be one
// plain path component; anything else is rejected before the command runs.
struct InstanceId {
  std::string value;
};

template <>
struct ArgReader<InstanceId> {
  static std::expected<InstanceId, std::string> read(const Json& v) {
    auto text = ArgReader<std::string>::read(v);
    if (!text) return std::unexpected(text.error());
    if (!shared::is_plain_component(*text)) {
      return std::unexpected(shared::invalid_value_text(v, "a plain folder name"));
    }
    return InstanceId{std::move(*text)};
  }
};

}  // namespace brask::shell
