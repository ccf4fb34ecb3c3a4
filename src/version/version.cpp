#include "version/version.hpp"

#include "shared/error_record.hpp"
#include "shared/files.hpp"

namespace brask::version {
namespace {

template <class T>
Json optional_json(const std::optional<T>& value) {
  return value ? Json(*value) : Json();
}

Json list_json(const std::optional<std::vector<SortedJson>>& list) {
  if (!list) return Json();
  Json out = Json::array();
  // Generic values keep their sorted member order when copied into the written document.
  for (const auto& item : *list) out.push_back(Json(item));
  return out;
}

Json download_json(const Download& d) {
  Json out = Json::object();
  out["sha1"] = d.sha1;
  out["size"] = d.size;
  out["url"] = d.url;
  return out;
}

Json logging_json(const Logging& l) {
  Json file = Json::object();
  file["id"] = l.file.id;
  file["sha1"] = l.file.sha1;
  file["size"] = l.file.size;
  file["url"] = l.file.url;
  Json out = Json::object();
  out["file"] = std::move(file);
  out["argument"] = l.argument;
  out["type"] = l.type;
  return out;
}

template <class T, class F>
Json map_json(const std::optional<std::map<std::string, T>>& map, F write) {
  if (!map) return Json();
  Json out = Json::object();
  for (const auto& [key, value] : *map) out[key] = write(value);
  return out;
}

}  // namespace

VersionError VersionError::io(const std::error_code& ec) {
  return {Kind::Io, shared::os_error_text(ec)};
}

VersionError VersionError::io(std::string text) { return {Kind::Io, std::move(text)}; }

VersionError VersionError::json_parse(const shared::JsonError& error) {
  return {Kind::JsonParse, error.text()};
}

std::string_view VersionError::kind_name() const {
  switch (kind) {
    case Kind::Io:
      return "Io";
    case Kind::JsonParse:
      return "JsonParse";
    case Kind::BadVersionJson:
      return "BadVersionJson";
    case Kind::InvalidMinecraftVersion:
      break;
  }
  return "InvalidMinecraftVersion";
}

std::string VersionError::text() const {
  switch (kind) {
    case Kind::Io:
    case Kind::JsonParse:
      return detail;
    case Kind::BadVersionJson:
      return "Bad Version JSON";
    case Kind::InvalidMinecraftVersion:
      break;
  }
  return "Invalid Minecraft version";
}

Json VersionError::to_record() const {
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
  Json out = Json::object();
  out["id"] = v.id;
  out["time"] = optional_json(v.time);
  out["type"] = optional_json(v.type);
  out["releaseTime"] = optional_json(v.release_time);
  out["inheritsFrom"] = optional_json(v.inherits_from);
  out["minimumLauncherVersion"] = optional_json(v.minimum_launcher_version);
  out["minecraftArguments"] = optional_json(v.minecraft_arguments);
  if (v.arguments) {
    Json arguments = Json::object();
    arguments["game"] = list_json(v.arguments->game);
    arguments["jvm"] = list_json(v.arguments->jvm);
    out["arguments"] = std::move(arguments);
  } else {
    out["arguments"] = nullptr;
  }
  out["mainClass"] = optional_json(v.main_class);
  out["libraries"] = list_json(v.libraries);
  out["jar"] = optional_json(v.jar);
  if (v.asset_index) {
    Json index = Json::object();
    index["size"] = v.asset_index->size;
    index["url"] = v.asset_index->url;
    index["id"] = v.asset_index->id;
    index["totalSize"] = v.asset_index->total_size;
    out["assetIndex"] = std::move(index);
  } else {
    out["assetIndex"] = nullptr;
  }
  out["assets"] = optional_json(v.assets);
  out["downloads"] = map_json(v.downloads, download_json);
  out["client"] = optional_json(v.client);
  out["server"] = optional_json(v.server);
  out["logging"] = map_json(v.logging, logging_json);
  if (v.java_version) {
    Json java = Json::object();
    java["component"] = v.java_version->component;
    java["majorVersion"] = v.java_version->major_version;
    out["javaVersion"] = std::move(java);
  } else {
    out["javaVersion"] = nullptr;
  }
  out["clientVersion"] = optional_json(v.client_version);
  return out.dump(2, ' ', false, Json::error_handler_t::replace);
}

}  // namespace brask::version
