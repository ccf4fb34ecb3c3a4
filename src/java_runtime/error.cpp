#include "java_runtime/error.hpp"

#include <array>

#include "shared/error_record.hpp"
#include "shared/files.hpp"

namespace brask::java_runtime {
namespace {

constexpr std::array<shared::ErrorVariant, 6> kVariants = {{
    {"Io", "", true},
    {"TimedOut", "", true},
    {"Scan", "", true},
    {"Aborted", "", true},
    {"NoSuitableJavaRuntime", "No suitable java runtime", false},
    {"NoSupportedJavaRuntime", "No supported java runtime", false},
}};

const shared::ErrorVariant& variant(JavaRuntimeError::Kind kind) {
  return kVariants[static_cast<size_t>(kind)];
}

}  // namespace

JavaRuntimeError JavaRuntimeError::io(const std::error_code& ec) {
  return {Kind::Io, shared::os_error_text(ec)};
}

std::string_view JavaRuntimeError::kind_name() const { return variant(kind).name; }

std::string JavaRuntimeError::display() const { return variant(kind).display(message); }

Json JavaRuntimeError::to_record() const { return variant(kind).record(message); }

}  // namespace brask::java_runtime
