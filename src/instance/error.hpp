#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "shared/json.hpp"

namespace brask::instance {

// The error of the `instance` component.
struct InstanceError {
  enum class Kind {
    Io,                     // any file operation: the operating system's text, after its path
    TomlSerialize,          // turning an `InstanceConfig` into the text of instance.toml
    InvalidInstanceConfig,  // a mod loader without a loader version; no message
    kCount,
  };
  Kind kind;
  std::string message;

  static InstanceError io(const std::error_code& ec);
  // `io` naming the file or folder it concerns: "<path>: <the operating system's text>".
  static InstanceError io_at(const std::filesystem::path& path, const std::error_code& ec);
  // `io` of the operating system's error of the call that just failed (errno).
  static InstanceError io_from_errno();
  // An `Io` error of the invalid-input kind: the input is refused before any file is touched.
  static InstanceError invalid_input(std::string message);

  std::string_view kind_name() const;
  // {"kind": <variant>, "message": <text>}; `InvalidInstanceConfig` sends "kind" alone.
  Json to_record() const;
};

}  // namespace brask::instance
