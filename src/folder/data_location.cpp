/*
 * Works out where the launcher keeps its files from the environment and the OS family.
 * init_data_location reads variables through an EnvReader, so tests can pass a map, while
 * data_location wires it to the real environment once per process. Only the per-run temp folder is
 * created on disk; every other path is only computed.
 */
#include "folder/data_location.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "shared/files.hpp"
#include "shared/utf8.hpp"
#include "shared/uuid.hpp"

namespace brask::folder {

std::optional<std::string> process_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

std::expected<DataLocation, std::string> init_data_location(
    const EnvReader& env, const std::filesystem::path& system_temp, platform::OsFamily family) {
  using platform::OsFamily;
  // A variable counts only when it is set and valid text.
  auto present = [&](const char* name) -> std::optional<std::string> {
    auto value = env(name);
    if (!value || !shared::is_valid_utf8(*value)) return std::nullopt;
    return value;
  };
  DataLocation l;
  if (family == OsFamily::Windows) {
    auto appdata = present("APPDATA");
    // The root is resolved first, so a missing or invalid variable fails before any folder is
    // created.
    if (!appdata) return std::unexpected("Could not found APP_DATA directory");
    l.root = std::filesystem::path(*appdata) / "brask";
  } else {
    auto home = present("HOME");
    if (!home) return std::unexpected("Could not found home");
    // Linux hides the folder with a leading dot; every other non-Windows family uses plain "brask"
    // below HOME.
    l.root = std::filesystem::path(*home) / (family == OsFamily::Linux ? ".brask" : "brask");
  }
  l.temp = system_temp / ("brask-launcher-" + shared::random_uuid_v4());
  std::error_code ec;
  std::filesystem::create_directories(l.temp, ec);
  // Success from create_directories is not taken alone: the path must also be a directory, and one
  // that is not becomes not_a_directory.
  if (!ec && !std::filesystem::is_directory(l.temp, ec) && !ec) {
    ec = std::make_error_code(std::errc::not_a_directory);
  }
  if (ec) {
    return std::unexpected(fmt::format("Could not create temp dir {}: {}", l.temp.string(),
                                       shared::os_error_text(ec)));
  }
  l.accounts = l.root / "accounts";
  l.authlib_injector = l.root / "authlib-injector.jar";
  l.instances = l.root / "instances";
  l.runtime = l.root / "runtime";
  l.music = l.root / "music";
  l.cache = l.root / "cache";
  // Outside Windows, macOS included, the cache moves below HOME/.cache instead of the root.
  if (family != OsFamily::Windows) {
    if (auto home = present("HOME"))
      l.cache = std::filesystem::path(*home) / ".cache/brask-launcher";
  }
  l.resources = l.root / "resources";
  l.logs = l.root / "logs";
  l.config = l.root / "config.toml";
  return l;
}

const DataLocation& data_location() {
  // Built once by the static initialiser; a failure prints the message and exits, so callers only
  // ever see a complete record.
  static const DataLocation location = [] {
    std::error_code ec;
    auto temp = std::filesystem::temp_directory_path(ec);
    if (ec) temp = "/tmp";
    auto result = init_data_location(process_env, temp);
    if (!result) {
      std::fprintf(stderr, "%s\n", result.error().c_str());
      std::exit(1);
    }
    return *result;
  }();
  return location;
}

std::expected<Json, std::string> data_location_to_json(const DataLocation& l) {
  Json out = Json::object();
  // The array fixes the key order of the JSON, which the test checks.
  const std::pair<const char*, const std::filesystem::path*> fields[] = {
      {"root", &l.root},
      {"accounts", &l.accounts},
      {"authlib_injector", &l.authlib_injector},
      {"instances", &l.instances},
      {"cache", &l.cache},
      {"logs", &l.logs},
      {"resources", &l.resources},
      {"music", &l.music},
      {"runtime", &l.runtime},
      {"temp", &l.temp},
      {"config", &l.config},
  };
  for (const auto& [key, path] : fields) {
    const std::string& text = path->native();
    // One path that is not valid UTF-8 fails the whole conversion; nothing partial is returned.
    if (!shared::is_valid_utf8(text)) {
      return std::unexpected("path contains invalid UTF-8 characters");
    }
    out[key] = text;
  }
  return out;
}

std::string instance_root(const DataLocation& location, const std::string& instance_id) {
  // Unlike data_location_to_json, bad bytes are replaced here rather than failing.
  return shared::utf8_lossy((location.instances / instance_id).native());
}

}  // namespace brask::folder
