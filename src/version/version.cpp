/*
 * Builds, names and renders the version model's errors, and reads and writes version files through
 * the shared JSON record machinery. Failures from the raw reader are wrapped as JsonParse errors,
 * so callers of parse_version_json see one error type.
 */
#include "version/version.hpp"

#include "shared/enum_names.hpp"
#include "shared/error_record.hpp"
#include "shared/files.hpp"
#include "shared/json_write.hpp"

namespace brask::version {

VersionError VersionError::io(const std::error_code& ec) {
  return {Kind::Io, shared::os_error_text(ec)};
}

VersionError VersionError::io(std::string text) { return {Kind::Io, std::move(text)}; }

VersionError VersionError::json_parse(const shared::JsonError& error) {
  return {Kind::JsonParse, error.text()};
}

namespace {

// Maps each kind to the name that kind_name returns and that error records carry; kCount has no
// entry.
constexpr auto kVersionErrors = shared::enum_names<VersionError::Kind>({
    {VersionError::Kind::Io, "Io"},
    {VersionError::Kind::JsonParse, "JsonParse"},
    {VersionError::Kind::BadVersionJson, "BadVersionJson"},
    {VersionError::Kind::InvalidMinecraftVersion, "InvalidMinecraftVersion"},
});

}  // namespace

std::string_view VersionError::kind_name() const { return kVersionErrors.text(kind); }

std::string VersionError::text() const {
  switch (kind) {
    case Kind::Io:
    case Kind::JsonParse:
      return detail;
    case Kind::BadVersionJson:
      return "Bad Version JSON";
    // InvalidMinecraftVersion and kCount leave the switch and both get the fallback text below.
    case Kind::InvalidMinecraftVersion:
    case Kind::kCount:
      break;
  }
  return "Invalid Minecraft version";
}

Json VersionError::to_record() const {
  // Only the two kinds with a detail payload add a message to the record.
  if (kind == Kind::Io || kind == Kind::JsonParse) {
    return shared::error_record(kind_name(), Json(detail));
  }
  return shared::error_record(kind_name());
}

std::expected<Version, VersionError> parse_version_json(std::string_view text) {
  auto version = deserialize_version(text);
  if (!version) return std::unexpected(VersionError::json_parse(version.error()));
  return std::move(*version);
}

std::expected<Version, shared::JsonError> deserialize_version(std::string_view bytes) {
  return shared::read_json_text<Version>(bytes);
}

std::string write_version_json(const Version& v) {
  // Indents by two spaces, keeps non-ASCII as UTF-8, and replaces invalid UTF-8 instead of
  // throwing.
  return shared::to_json(v).dump(2, ' ', false, Json::error_handler_t::replace);
}

}  // namespace brask::version
