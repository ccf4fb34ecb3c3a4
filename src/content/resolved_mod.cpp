#include "content/resolved_mod.hpp"

#include <fmt/format.h>

#include <array>
#include <chrono>

#include "shared/digest.hpp"
#include "shared/json_write.hpp"
#include "shared/utf8.hpp"

namespace brask::content {
namespace {

constexpr std::array<std::string_view, 6> kLoaderTexts = {"forge", "neoforge",   "fabric",
                                                          "quilt", "liteloader", "unknown"};
constexpr std::array<std::string_view, 2> kPlatformTexts = {"modrinth", "curseforge"};

// The reader's text for a name outside the list: "expected `a` or `b`" for two names, "expected
// one of `a`, `b`, ..." for more.
template <size_t N>
std::string unknown_variant(std::string_view text, const std::array<std::string_view, N>& names) {
  std::string expected;
  if (N == 2) {
    expected = fmt::format("`{}` or `{}`", names[0], names[1]);
  } else {
    expected = "one of ";
    for (size_t i = 0; i < N; ++i) expected += fmt::format("{}`{}`", i == 0 ? "" : ", ", names[i]);
  }
  return fmt::format("unknown variant `{}`, expected {}", text, expected);
}

template <class E, size_t N>
std::expected<E, std::string> parse_text(std::string_view text,
                                         const std::array<std::string_view, N>& names) {
  for (size_t i = 0; i < N; ++i) {
    if (names[i] == text) return static_cast<E>(i);
  }
  return std::unexpected(unknown_variant(text, names));
}

}  // namespace

std::string_view mod_file_loader_text(ModFileLoader loader) {
  return kLoaderTexts[static_cast<size_t>(loader)];
}

std::expected<ModFileLoader, std::string> parse_mod_file_loader(std::string_view text) {
  return parse_text<ModFileLoader>(text, kLoaderTexts);
}

std::string_view content_platform_text(ContentPlatform platform) {
  return kPlatformTexts[static_cast<size_t>(platform)];
}

std::expected<ContentPlatform, std::string> parse_content_platform(std::string_view text) {
  return parse_text<ContentPlatform>(text, kPlatformTexts);
}

std::expected<Json, std::string> resolved_mods_to_json(const std::vector<ResolvedMod>& mods) {
  Json out = Json::array();
  for (const auto& mod : mods) {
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
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

}  // namespace brask::content
