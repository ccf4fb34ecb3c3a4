/*
 * Decides what a fresh instance's options.txt says about language and writes it only once.
 * configure_game_language reads the version's release time from its stored version file and leaves
 * any entry already at the path alone. Otherwise it asks game_language_options for the text, which
 * joins the date rule of language_option with the code from game_language_code, and creates the
 * file only if it is still absent.
 */
#include "install/language.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "config/system_language.hpp"
#include "install/log_targets.hpp"
#include "log/log.hpp"
#include "shared/files.hpp"
#include "version/version.hpp"

namespace brask::install {
namespace {

namespace fs = std::filesystem;

// The languages the game and the launcher share, in the order they are tested.
constexpr std::array<std::string_view, 12> kGameLanguages = {"en_us", "zh_cn", "zh_tw", "ja_jp",
                                                             "ko_kr", "de_de", "fr_fr", "es_es",
                                                             "pt_br", "ru_ru", "tr_tr", "pl_pl"};

// The release date's last day without a language option, and the last of the legacy form.
constexpr std::string_view kLastWithoutLanguage = "2011-11-18";
// Dates are compared as text: a fixed-width year-month-day string sorts in calendar order, so
// 2011-11-19 lies above the first bound and 2016-06-09 above the second.
constexpr std::string_view kLastLegacyLanguage = "2016-06-08";

// Any failure to locate, read or parse the version file gives nullopt, which language_option
// treats as an unknown time.
std::optional<std::string> stored_release_time(const GameDirs& dirs, std::string_view minecraft) {
  auto file = version_json_path(dirs.versions, minecraft);
  if (!file) return std::nullopt;
  auto text = shared::read_file(*file, shared::kStoreFileCap);
  if (!text) return std::nullopt;
  auto version = version::parse_version_json(*text);
  if (!version) return std::nullopt;
  return version->release_time;
}

}  // namespace

LanguageOption language_option(std::optional<std::string_view> release_time) {
  // The date is the first ten bytes, when they end on a character's boundary.
  if (!release_time || release_time->size() < 10 ||
      (release_time->size() > 10 && ((*release_time)[10] & 0xC0) == 0x80)) {
    return LanguageOption::Current;
  }
  std::string_view date = release_time->substr(0, 10);
  if (date <= kLastWithoutLanguage) return LanguageOption::None;
  if (date <= kLastLegacyLanguage) return LanguageOption::Legacy;
  return LanguageOption::Current;
}

std::string_view game_language_code(std::string_view launcher_language) {
  auto found = std::find(kGameLanguages.begin(), kGameLanguages.end(), launcher_language);
  return found == kGameLanguages.end() ? kGameLanguages.front() : *found;
}

std::optional<std::string> game_language_options(std::string_view launcher_language,
                                                 std::optional<std::string_view> release_time) {
  LanguageOption option = language_option(release_time);
  if (option == LanguageOption::None) return std::nullopt;
  std::string key(game_language_code(launcher_language));
  if (option == LanguageOption::Legacy) {
    // Every code in the table has an underscore, so find never returns npos here; for zh_cn the
    // loop runs over indexes 3 and 4, giving zh_CN.
    for (size_t i = key.find('_') + 1; i < key.size(); ++i) {
      key[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[i])));
    }
  }
  std::string text = "lang:" + key + "\n";
  // The prefixes are tested after the legacy upper-casing, which only touches the region, so zh_CN
  // still matches.
  if (key.starts_with("zh_") || key.starts_with("ja_") || key.starts_with("ko_")) {
    text += "forceUnicodeFont:true\n";
  }
  return text;
}

std::string launcher_language(const std::optional<std::string>& setting) {
  return setting ? *setting : config::get_system_language();
}

std::expected<void, InstallError> configure_game_language(const fs::path& options_file,
                                                          std::string_view launcher_language,
                                                          const GameDirs& dirs,
                                                          std::string_view minecraft) {
  auto release_time = stored_release_time(dirs, minecraft);
  std::error_code ec;
  // Anything by that name, a link too, is the player's.
  if (fs::symlink_status(options_file, ec).type() != fs::file_type::not_found && !ec) {
    log::info(log_targets::kLanguage, "options.txt already exists, keeping the in-game language");
    return {};
  }
  auto text = game_language_options(launcher_language, release_time);
  if (!text) {
    log::info(log_targets::kLanguage, "Minecraft version has no language option, skipping");
    return {};
  }
  auto created = shared::create_if_absent(options_file, *text);
  if (!created) return std::unexpected(InstallError::io(created.error(), options_file));
  // False means an entry appeared between the check and the create, so it is treated as the
  // player's file.
  if (!*created) {
    log::info(log_targets::kLanguage, "options.txt already exists, keeping the in-game language");
    return {};
  }
  // Skips the five bytes of "lang:" and stops at the first newline: "lang:zh_CN\n" gives zh_CN.
  std::string key = text->substr(5, text->find('\n') - 5);
  log::info(log_targets::kLanguage, "Set the game language to {}", key);
  return {};
}

}  // namespace brask::install
