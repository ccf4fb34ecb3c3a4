#pragma once

// The one error of the java-runtime component: the scan command answers with its record, and
// the install and the launch convert it into theirs.

#include <string>
#include <string_view>
#include <system_error>

#include "shared/json.hpp"

namespace brask::java_runtime {

struct JavaRuntimeError {
  // The names are the record's "kind"; the table in error.cpp names each kind.
  enum class Kind {
    Io,
    TimedOut,
    Scan,
    Aborted,
    NoSuitableJavaRuntime,
    NoSupportedJavaRuntime,
    kCount,
  };
  Kind kind = Kind::Io;
  // The payload's text; empty for the variants without payload.
  std::string message;

  static JavaRuntimeError of(Kind kind, std::string message = {}) {
    return {kind, std::move(message)};
  }
  static JavaRuntimeError io(const std::error_code& ec);

  std::string_view kind_name() const;
  // The text log lines show.
  std::string display() const;
  // {"kind"} for a variant without payload, otherwise {"kind", "message"}.
  Json to_record() const;

  bool operator==(const JavaRuntimeError&) const = default;
};

}  // namespace brask::java_runtime
