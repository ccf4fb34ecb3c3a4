/*
 * Gives the loader and platform enums their text forms through two name tables. It writes records
 * to JSON after checking their paths. It also provides the file digest, cache folder and clock
 * helpers used by the mod listing.
 */
#include "content/resolved_mod.hpp"

#include <chrono>

#include "shared/digest.hpp"
#include "shared/enum_names.hpp"
#include "shared/json_write.hpp"
#include "shared/utf8.hpp"

namespace brask::content {
namespace {

// Lower-case texts as stored on disk; parsing rejects any other spelling, including another letter
// case, and `kCount` has no text.
constexpr auto kLoaderTexts = shared::enum_names<ModFileLoader>({
    {ModFileLoader::Forge, "forge"},
    {ModFileLoader::Neoforge, "neoforge"},
    {ModFileLoader::Fabric, "fabric"},
    {ModFileLoader::Quilt, "quilt"},
    {ModFileLoader::Liteloader, "liteloader"},
    {ModFileLoader::Unknown, "unknown"},
});

constexpr auto kPlatformTexts = shared::enum_names<ContentPlatform>({
    {ContentPlatform::Modrinth, "modrinth"},
    {ContentPlatform::Curseforge, "curseforge"},
});

}  // namespace

std::string_view mod_file_loader_text(ModFileLoader loader) { return kLoaderTexts.text(loader); }

std::expected<ModFileLoader, std::string> parse_mod_file_loader(std::string_view text) {
  return kLoaderTexts.parse(text);
}

std::string_view content_platform_text(ContentPlatform platform) {
  return kPlatformTexts.text(platform);
}

std::expected<ContentPlatform, std::string> parse_content_platform(std::string_view text) {
  return kPlatformTexts.parse(text);
}

std::expected<Json, std::string> resolved_mods_to_json(const std::vector<ResolvedMod>& mods) {
  Json out = Json::array();
  for (const auto& mod : mods) {
    // The whole conversion fails on the first path that is not valid UTF-8, so no partial array is
    // ever returned.
    if (!shared::is_valid_utf8(mod.path.native())) {
      return std::unexpected("path contains invalid UTF-8 characters");
    }
    out.push_back(shared::to_json(mod));
  }
  return out;
}

std::expected<std::string, std::error_code> hash_file_sha512(const std::filesystem::path& path) {
  return shared::digest_file(path, shared::DigestKind::Sha512);
}

std::filesystem::path mod_cache_dir(const folder::DataLocation& location) {
  return location.cache / "mods";
}

std::filesystem::path mod_cache_dir() { return mod_cache_dir(folder::data_location()); }

std::uint64_t unix_time_now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before the epoch gives a negative count, which is mapped to 0 instead of wrapping
  // to a huge unsigned value.
  if (since.count() < 0) return 0;
  // The cast to seconds drops any fraction of a second.
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

}  // namespace brask::content
