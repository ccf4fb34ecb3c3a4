#pragma once

// The game's language for a fresh instance: a minimal `options.txt` naming the launcher's
// language in the form the instance's game version understands. A file already there is the
// player's and is never changed.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "install/game_files.hpp"
#include "install/install_error.hpp"

namespace brask::install {

// How a game version names its language in `options.txt`, by the date part of its release
// time: none up to 2011-11-18, the region in upper case ("zh_CN") up to 2016-06-08, the code as
// it is after that or when the release time is unknown or unusable.
enum class LanguageOption { None, Legacy, Current };
LanguageOption language_option(std::optional<std::string_view> release_time);

// The game's language code for the launcher's language: one of the twelve the launcher knows
// (exact comparison), else "en_us".
std::string_view game_language_code(std::string_view launcher_language);

// The text of `options.txt`: "lang:<key>\n", then "forceUnicodeFont:true\n" for Chinese,
// Japanese and Korean; nullopt when the version has no language option.
std::optional<std::string> game_language_options(std::string_view launcher_language,
                                                 std::optional<std::string_view> release_time);

// The settings' language, or the system's when the settings name none.
std::string launcher_language(const std::optional<std::string>& setting);

// Writes `options_file` for the game version `minecraft` (its release time from its stored
// version file below `dirs`; a file that cannot be read means an unknown time) unless a file is
// already there. Logs under "install::language". `Io` when the file cannot be created (the
// instance folder must exist).
std::expected<void, InstallError> configure_game_language(const std::filesystem::path& options_file,
                                                          std::string_view launcher_language,
                                                          const GameDirs& dirs,
                                                          std::string_view minecraft);

}  // namespace brask::install
