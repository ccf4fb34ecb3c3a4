#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/platform_info.hpp"
#include "shared/json.hpp"

namespace brask::folder {

// Where every file of the launcher lives; computed once per process.
struct DataLocation {
  std::filesystem::path root;
  std::filesystem::path accounts;
  std::filesystem::path authlib_injector;
  std::filesystem::path instances;
  std::filesystem::path cache;
  std::filesystem::path logs;
  std::filesystem::path resources;
  std::filesystem::path music;
  std::filesystem::path runtime;
  std::filesystem::path temp;
  std::filesystem::path config;
};

// Reads an environment variable; nullopt when unset.
using EnvReader = std::function<std::optional<std::string>(const char* name)>;

std::optional<std::string> process_env(const char* name);

// Computes the record for a build family and creates this run's temporary folder below
// `system_temp`. The error is the message the launcher stops with.
std::expected<DataLocation, std::string> init_data_location(
    const EnvReader& env, const std::filesystem::path& system_temp,
    platform::OsFamily family = platform::kBuildOsFamily);

// The process-wide record. The first call computes it from the process environment; when that
// is impossible the launcher stops with the message on the error output.
const DataLocation& data_location();

// The eleven keys in order, each path as text; fails with "path contains invalid UTF-8
// characters" when a path is not valid text.
std::expected<Json, std::string> data_location_to_json(const DataLocation& location);

// `instances` / id, as text (invalid sequences replaced by U+FFFD).
std::string instance_root(const DataLocation& location, const std::string& instance_id);

}  // namespace brask::folder
