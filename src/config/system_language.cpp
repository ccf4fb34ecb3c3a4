/*
 * Maps the process's locale variables to one of the launcher's twelve language codes.
 * preferred_language_tag takes the first usable value of LANGUAGE, LC_ALL, LC_MESSAGES and LANG,
 * and locale_to_tag cuts its modifier and codeset. language_code_for_tag splits the tag into
 * subtags, treats Chinese by script and then region, and looks every other language up by its
 * first subtag alone. get_system_language chains the two and reads the environment afresh each
 * time.
 */
#include "config/system_language.hpp"

#include <optional>
#include <vector>

namespace brask::config {
namespace {

// Only ASCII A to Z are changed, so the result does not depend on the C locale the way tolower
// would.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// "de_DE.UTF-8@euro" -> "de_DE"; "C" and "POSIX" -> "en-US"; "" -> nullopt.
std::optional<std::string> locale_to_tag(std::string_view locale) {
  // Everything from '@' is cut, then everything from '.': "sr_RS@latin" becomes "sr_RS", and
  // "de_DE.UTF-8" becomes "de_DE". A value with neither mark is kept whole.
  locale = locale.substr(0, locale.find('@'));
  locale = locale.substr(0, locale.find('.'));
  // An empty result lets the caller move on to the next variable, as with LANGUAGE="" followed by
  // a set LANG.
  if (locale.empty()) return std::nullopt;
  if (locale == "C" || locale == "POSIX") return "en-US";
  return std::string(locale);
}

}  // namespace

std::string language_code_for_tag(std::string_view tag) {
  std::string normalised(tag);
  for (char& c : normalised) {
    if (c == '_') c = '-';
  }
  std::vector<std::string> subtags;
  size_t pos = 0;
  // Using <= adds a final subtag even after a trailing dash, so an empty tag still yields one
  // empty subtag and front() below always has an element. For example, "zh-Hant-CN" gives zh,
  // Hant, CN.
  while (pos <= normalised.size()) {
    size_t end = normalised.find('-', pos);
    if (end == std::string::npos) end = normalised.size();
    subtags.push_back(normalised.substr(pos, end - pos));
    pos = end + 1;
  }
  std::string language = ascii_lower(subtags.front());
  std::optional<std::string> script, region;
  for (size_t i = 1; i < subtags.size(); ++i) {
    const auto& s = subtags[i];
    // After the language, the first four-letter subtag is the script and the first two- or
    // three-letter subtag is the region.
    if (!script && s.size() == 4) script = ascii_lower(s);
    if (!region && (s.size() == 2 || s.size() == 3)) region = ascii_lower(s);
  }
  // A script decides before any region, so "zh-Hans-HK" gives zh_cn even though HK alone would
  // give zh_tw.
  if (language == "zh") {
    if (script == "hant") return "zh_tw";
    if (script == "hans") return "zh_cn";
    if (region == "tw" || region == "hk" || region == "mo") return "zh_tw";
    return "zh_cn";
  }
  // Only the language subtag is compared, so "pt-PT" gives pt_br and "es-MX" gives es_es.
  static const std::pair<std::string_view, std::string_view> kTable[] = {
      {"en", "en_us"}, {"ja", "ja_jp"}, {"ko", "ko_kr"}, {"de", "de_de"}, {"fr", "fr_fr"},
      {"es", "es_es"}, {"pt", "pt_br"}, {"ru", "ru_ru"}, {"tr", "tr_tr"}, {"pl", "pl_pl"},
  };
  for (const auto& [lang, code] : kTable) {
    if (language == lang) return std::string(code);
  }
  // Languages not in the table, such as "nl" or "yue", fall back to this code.
  return "en_us";
}

std::string preferred_language_tag(const folder::EnvReader& env) {
  if (auto language = env("LANGUAGE")) {
    // A colon-separated list in order of preference; only the first entry counts.
    std::string_view first(*language);
    first = first.substr(0, first.find(':'));
    if (auto tag = locale_to_tag(first)) return *tag;
  }
  // A variable that is set but empty, or that reduces to nothing, is skipped like an unset one.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto value = env(name)) {
      if (auto tag = locale_to_tag(*value)) return *tag;
    }
  }
  return "en-US";
}

std::string get_system_language(const folder::EnvReader& env) {
  return language_code_for_tag(preferred_language_tag(env));
}

}  // namespace brask::config
