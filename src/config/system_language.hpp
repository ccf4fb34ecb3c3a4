#pragma once

#include <string>
#include <string_view>

#include "folder/data_location.hpp"

namespace brask::config {

// The launcher's language code for a language tag ("zh-Hant-CN" -> "zh_tw", "nl-NL" -> "en_us").
std::string language_code_for_tag(std::string_view tag);

// The user's preferred language tag from the locale variables: the first entry of LANGUAGE,
// then LC_ALL, LC_MESSAGES, LANG; codeset and modifier dropped; "C" and "POSIX" mean "en-US";
// "en-US" when none is set.
std::string preferred_language_tag(const folder::EnvReader& env);

// One of the twelve language codes, read anew from the environment on every call.
std::string get_system_language(const folder::EnvReader& env = folder::process_env);

}  // namespace brask::config
