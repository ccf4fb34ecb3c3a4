/*
 * Builds instance errors and reports them as records. The Io constructors put the operating
 * system's text for an error code into the message, after the path in io_at's case.
 */
#include "instance/error.hpp"

#include <cerrno>

#include "shared/enum_names.hpp"
#include "shared/error_record.hpp"
#include "shared/files.hpp"

namespace brask::instance {
namespace {

// Maps each Kind to the text that kind_name returns and that the records carry.
constexpr auto kKinds = shared::enum_names<InstanceError::Kind>({
    {InstanceError::Kind::Io, "Io"},
    {InstanceError::Kind::TomlSerialize, "TomlSerialize"},
    {InstanceError::Kind::InvalidInstanceConfig, "InvalidInstanceConfig"},
});

}  // namespace

InstanceError InstanceError::io(const std::error_code& ec) {
  return {Kind::Io, shared::os_error_text(ec)};
}

InstanceError InstanceError::io_at(const std::filesystem::path& path, const std::error_code& ec) {
  return {Kind::Io, path.string() + ": " + shared::os_error_text(ec)};
}

// errno is read here and now, so this must be called right after the failing call, before anything
// else can change errno.
InstanceError InstanceError::io_from_errno() { return io({errno, std::system_category()}); }

// Kept under Kind::Io; the message alone tells the invalid input apart.
InstanceError InstanceError::invalid_input(std::string message) {
  return {Kind::Io, std::move(message)};
}

std::string_view InstanceError::kind_name() const { return kKinds.text(kind); }

Json InstanceError::to_record() const {
  // This kind's record carries only "kind", even when a message is set.
  if (kind == Kind::InvalidInstanceConfig) return shared::error_record(kind_name());
  return shared::error_record(kind_name(), Json(message));
}

}  // namespace brask::instance
