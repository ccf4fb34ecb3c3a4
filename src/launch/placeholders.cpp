#include "launch/placeholders.hpp"

namespace brask::launch {

std::string substitute_placeholders(std::string_view text, const PlaceholderMap& values) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t open = text.find("${", at);
    if (open == std::string_view::npos) break;
    std::size_t close = text.find('}', open + 2);
    if (close == std::string_view::npos) break;  // nothing closes from here on
    std::string_view name = text.substr(open + 2, close - open - 2);
    if (name.find('\n') != std::string_view::npos) {
      // No placeholder starts here; one may start right after the "$".
      out.append(text.substr(at, open + 1 - at));
      at = open + 1;
      continue;
    }
    out.append(text.substr(at, open - at));
    auto value = values.find(std::string(name));
    out.append(value == values.end() ? name : std::string_view(value->second));
    at = close + 1;
  }
  out.append(text.substr(at));
  return out;
}

PlaceholderMap jvm_placeholders(const std::filesystem::path& natives,
                                std::string_view launcher_name, std::string classpath,
                                std::string_view client_jar_id,
                                const std::filesystem::path& libraries) {
  return {
      {"natives_directory", natives.string()},
      {"launcher_name", std::string(launcher_name)},
      {"launcher_version", std::string(kLauncherVersion)},
      {"classpath", std::move(classpath)},
      {"classpath_separator", std::string(kClasspathSeparator)},
      {"version_name", std::string(client_jar_id)},
      {"library_directory", libraries.string()},
  };
}

std::expected<PlaceholderMap, LaunchError> game_placeholders(
    const version::ResolvedVersion& version, const version::GameDirs& dirs,
    const std::filesystem::path& instance_dir, const account::Account& account, std::uint64_t width,
    std::uint64_t height) {
  if (!version.assets) return std::unexpected(LaunchError::invalid_version_json("assets"));
  const std::string& assets = *version.assets;
  std::string token = account::account_access_token(account);
  return PlaceholderMap{
      {"version_name", version.id},
      {"version_type", version.version_type.value_or("unknown")},
      {"assets_root", dirs.assets.string()},
      {"game_assets", (dirs.assets / "virtual" / assets).string()},
      {"asset_index", version.asset_index ? version.asset_index->id : assets},
      {"assets_index_name", assets},
      {"game_directory", instance_dir.string()},
      {"auth_player_name", account::account_player_name(account)},
      {"auth_uuid", account::account_uuid(account).to_string()},
      {"auth_access_token", token},
      {"auth_session", token},
      {"user_properties", "{}"},
      {"user_type", std::string(account::account_user_type(account))},
      {"resolution_width", std::to_string(width)},
      {"resolution_height", std::to_string(height)},
  };
}

}  // namespace brask::launch
