/*
 * Checks the tag-to-code mapping and the order in which the locale variables are consulted. The
 * environment comes from a map through the env reader parameter, so the process environment plays
 * no part.
 */
#include "config/system_language.hpp"

#include <gtest/gtest.h>

#include <map>

namespace brask::config {
namespace {

// Covers case and underscore normalisation, script before region for Chinese, region being ignored
// for the other languages, and the fallback for unsupported and empty tags.
TEST(SystemLanguage, TagTable) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"zh-TW", "zh_tw"}, {"zh-HK", "zh_tw"},  {"zh-MO", "zh_tw"},      {"zh-CN", "zh_cn"},
      {"zh-SG", "zh_cn"}, {"zh", "zh_cn"},     {"zh-Hant-CN", "zh_tw"}, {"zh-Hans-HK", "zh_cn"},
      {"zh_TW", "zh_tw"}, {"ZH-tw", "zh_tw"},  {"pt-PT", "pt_br"},      {"es-MX", "es_es"},
      {"en-GB", "en_us"}, {"yue-HK", "en_us"}, {"nl-NL", "en_us"},      {"ja-JP", "ja_jp"},
      {"ko", "ko_kr"},    {"de-AT", "de_de"},  {"fr-CA", "fr_fr"},      {"ru", "ru_ru"},
      {"tr", "tr_tr"},    {"pl-PL", "pl_pl"},  {"", "en_us"},
  };
  for (auto [tag, code] : cases) EXPECT_EQ(language_code_for_tag(tag), code) << tag;
}

TEST(SystemLanguage, LocaleVariablesInOrder) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    Env env;
    std::string_view code;
  };
  // Each case checks which variable wins, that codeset and modifier are cut, that C and POSIX mean
  // English, and that an empty LANGUAGE falls through.
  const Case cases[] = {
      {{}, "en_us"},
      {{{"LANG", "C"}}, "en_us"},
      {{{"LANG", "POSIX"}}, "en_us"},
      {{{"LANG", "de_DE.UTF-8"}}, "de_de"},
      {{{"LANG", "de_DE.UTF-8@euro"}, {"LC_MESSAGES", "ja_JP.UTF-8"}}, "ja_jp"},
      {{{"LC_ALL", "zh_TW.UTF-8"}, {"LC_MESSAGES", "ja_JP"}}, "zh_tw"},
      {{{"LANGUAGE", "fr_FR:en_US"}, {"LC_ALL", "zh_TW"}}, "fr_fr"},
      // Only the first preference counts, even when a later one is supported.
      {{{"LANGUAGE", "nl:de"}}, "en_us"},
      {{{"LANGUAGE", ""}, {"LANG", "ko_KR.UTF-8"}}, "ko_kr"},
      {{{"LANG", "sr_RS@latin"}}, "en_us"},
  };
  for (const auto& c : cases) {
    // An absent key reads as unset, the same as a variable missing from the environment.
    auto env = [&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(get_system_language(env), c.code);
  }
}

}  // namespace
}  // namespace brask::config
