#include "version/version.hpp"

#include "shared/error_record.hpp"
#include "shared/files.hpp"

namespace brask::shared {

using namespace version;

std::expected<Arguments, JsonError> JsonRead<Arguments>::read(const JsonNode& node) {
  return read_record_as<Arguments>(node, "Arguments", [](Arguments& v) {
    return std::vector{json_field("game", v.game), json_field("jvm", v.jvm)};
  });
}

std::expected<AssetIndex, JsonError> JsonRead<AssetIndex>::read(const JsonNode& node) {
  return read_record_as<AssetIndex>(node, "AssetIndex", [](AssetIndex& v) {
    return std::vector{json_field("size", v.size), json_field("url", v.url), json_field("id", v.id),
                       json_field("totalSize", v.total_size)};
  });
}

std::expected<Download, JsonError> JsonRead<Download>::read(const JsonNode& node) {
  return read_record_as<Download>(node, "Download", [](Download& v) {
    return std::vector{json_field("sha1", v.sha1), json_field("size", v.size),
                       json_field("url", v.url)};
  });
}

std::expected<JavaVersion, JsonError> JsonRead<JavaVersion>::read(const JsonNode& node) {
  return read_record_as<JavaVersion>(node, "JavaVersion", [](JavaVersion& v) {
    return std::vector{json_field("component", v.component),
                       json_field("majorVersion", v.major_version)};
  });
}

std::expected<LoggingFileDownload, JsonError> JsonRead<LoggingFileDownload>::read(
    const JsonNode& node) {
  return read_record_as<LoggingFileDownload>(node, "LoggingFileDownload",
                                             [](LoggingFileDownload& v) {
                                               return std::vector{
                                                   json_field("id", v.id),
                                                   json_field("sha1", v.sha1),
                                                   json_field("size", v.size),
                                                   json_field("url", v.url),
                                               };
                                             });
}

std::expected<Logging, JsonError> JsonRead<Logging>::read(const JsonNode& node) {
  return read_record_as<Logging>(node, "Logging", [](Logging& v) {
    return std::vector{json_field("file", v.file), json_field("argument", v.argument),
                       json_field("type", v.type)};
  });
}

std::expected<LibraryDownloadInfo, JsonError> JsonRead<LibraryDownloadInfo>::read(
    const JsonNode& node) {
  return read_record_as<LibraryDownloadInfo>(node, "LibraryDownloadInfo",
                                             [](LibraryDownloadInfo& v) {
                                               return std::vector{
                                                   json_field("sha1", v.sha1),
                                                   json_field("size", v.size),
                                                   json_field("url", v.url),
                                                   json_field("path", v.path),
                                               };
                                             });
}

std::expected<Version, JsonError> JsonRead<Version>::read(const JsonNode& node) {
  return read_record_as<Version>(node, "Version", [](Version& v) {
    return std::vector{
        json_field("id", v.id),
        json_field("time", v.time),
        json_field("type", v.type),
        json_field("releaseTime", v.release_time),
        json_field("inheritsFrom", v.inherits_from),
        json_field("minimumLauncherVersion", v.minimum_launcher_version),
        json_field("minecraftArguments", v.minecraft_arguments),
        json_field("arguments", v.arguments),
        json_field("mainClass", v.main_class),
        json_field("libraries", v.libraries),
        json_field("jar", v.jar),
        json_field("assetIndex", v.asset_index),
        json_field("assets", v.assets),
        json_field("downloads", v.downloads),
        json_field("client", v.client),
        json_field("server", v.server),
        json_field("logging", v.logging),
        json_field("javaVersion", v.java_version),
        json_field("clientVersion", v.client_version),
    };
  });
}

}  // namespace brask::shared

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
