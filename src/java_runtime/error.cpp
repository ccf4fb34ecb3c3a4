/*
 * Gives each JavaRuntimeError kind its name, display text and record through one shared variant
 * table. The methods only look their kind up there, and io fills the Io kind's message from an OS
 * error.
 */
#include "java_runtime/error.hpp"

#include "shared/error_record.hpp"
#include "shared/files.hpp"

namespace brask::java_runtime {
namespace {

const shared::ErrorVariant& variant(JavaRuntimeError::Kind kind) {
  using Kind = JavaRuntimeError::Kind;
  // Built once. The four kinds marked true carry the message as payload; the two marked false show
  // a fixed text and record only the kind, as the tests expect.
  static constexpr auto kVariants = shared::error_variants<Kind>({
      {Kind::Io, {"Io", "", true}},
      {Kind::TimedOut, {"TimedOut", "", true}},
      {Kind::Scan, {"Scan", "", true}},
      {Kind::Aborted, {"Aborted", "", true}},
      {Kind::NoSuitableJavaRuntime, {"NoSuitableJavaRuntime", "No suitable java runtime", false}},
      {Kind::NoSupportedJavaRuntime,
       {"NoSupportedJavaRuntime", "No supported java runtime", false}},
  });
  return kVariants[kind];
}

}  // namespace

JavaRuntimeError JavaRuntimeError::io(const std::error_code& ec) {
  // The message is the OS text with its code, for example "No such file or directory (os error
  // 2)".
  return {Kind::Io, shared::os_error_text(ec)};
}

std::string_view JavaRuntimeError::kind_name() const { return variant(kind).name; }

std::string JavaRuntimeError::display() const { return variant(kind).display(message); }

Json JavaRuntimeError::to_record() const { return variant(kind).record(message); }

}  // namespace brask::java_runtime
