#include "version/rules.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <fmt/format.h>
#include <pcre2.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "shared/enum_names.hpp"

namespace brask::version {
namespace {

constexpr auto kOsRuleNames = shared::enum_names<platform::OsFamily>({
    {platform::OsFamily::Windows, "windows"},
    {platform::OsFamily::Linux, "linux"},
    {platform::OsFamily::Macos, "osx"},
});

constexpr auto kArchRuleNames = shared::enum_names<platform::Arch>({
    {platform::Arch::X64, "x64"},
    {platform::Arch::X86, "x86"},
    {platform::Arch::Mips, "mips"},
    {platform::Arch::PowerPC, "powerpc"},
    {platform::Arch::PowerPC64, "powerpc64"},
    {platform::Arch::Arm, "arm"},
    {platform::Arch::Aarch64, "aarch64"},
    {platform::Arch::Unknown, "unknown"},
});

std::string_view os_rule_name(platform::OsFamily family) { return kOsRuleNames.text(family); }

std::string_view arch_rule_name(platform::Arch arch) { return kArchRuleNames.text(arch); }

std::string os_version_text(const platform::OsVersion& v) {
  switch (v.kind) {
    case platform::OsVersion::Kind::Semantic:
      return fmt::format("{}.{}.{}", v.major, v.minor, v.patch);
    case platform::OsVersion::Kind::Rolling:
      return v.text ? fmt::format("Rolling Release ({})", *v.text) : "Rolling Release";
    case platform::OsVersion::Kind::Custom:
      return v.text.value_or("");
    case platform::OsVersion::Kind::Unknown:
      break;
  }
  return "Unknown";
}

// A missing or non-text condition holds.
bool text_condition_holds(const SortedJson& os, const char* key, std::string_view actual) {
  auto it = os.find(key);
  if (it == os.end() || !it->is_string()) return true;
  return it->get_ref<const std::string&>() == actual;
}

// Version patterns are regular expressions in the notation of JavaScript, read from version
// files of any origin. A backtracking matcher without limits can take exponential time on a
// pattern of a few dozen bytes ("(.*)*(.*)*(.*)*x"), so patterns are matched by PCRE2 in its
// JavaScript-like mode with a budget of steps; a pattern that exhausts it is treated like one
// that does not compile. Real patterns take a few dozen steps.
constexpr std::uint32_t kPatternMatchLimit = 100'000;
constexpr std::uint32_t kPatternDepthLimit = 1'000;
// Real patterns are a few dozen bytes; a longer one is refused like one that does not compile.
constexpr std::size_t kMaxPatternBytes = 1024;

struct CodeFree {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataFree {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct MatchContextFree {
  void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};

// Whether `pattern` matches anywhere in `text`; false when it does not compile or runs out of
// its budget.
bool pattern_found(std::string_view pattern, std::string_view text) {
  if (pattern.size() > kMaxPatternBytes) return false;
  int error = 0;
  PCRE2_SIZE offset = 0;
  // JavaScript's reading of \u, empty classes, unset back references and a final "$".
  constexpr std::uint32_t kOptions =
      PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS | PCRE2_MATCH_UNSET_BACKREF | PCRE2_DOLLAR_ENDONLY;
  std::unique_ptr<pcre2_code, CodeFree> code(
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), kOptions, &error,
                    &offset, nullptr));
  if (!code) return false;
  std::unique_ptr<pcre2_match_context, MatchContextFree> context(
      pcre2_match_context_create(nullptr));
  std::unique_ptr<pcre2_match_data, MatchDataFree> data(
      pcre2_match_data_create_from_pattern(code.get(), nullptr));
  if (!context || !data) return false;
  pcre2_set_match_limit(context.get(), kPatternMatchLimit);
  pcre2_set_depth_limit(context.get(), kPatternDepthLimit);
  int rc = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                       data.get(), context.get());
  return rc >= 0;
}

// The pattern searches anywhere in the version text; one that does not compile fails.
bool version_condition_holds(const SortedJson& os, std::string_view version) {
  auto it = os.find("version");
  if (it == os.end() || !it->is_string()) return true;
  return pattern_found(it->get_ref<const std::string&>(), version);
}

bool os_condition_holds(const SortedJson& rule, const Platform& platform) {
  auto os = rule.find("os");
  if (os == rule.end() || !os->is_object()) return true;
  bool version = version_condition_holds(*os, platform.os_version);
  return text_condition_holds(*os, "name", platform.os_name) && version &&
         text_condition_holds(*os, "arch", platform.arch);
}

// Members in key order, each looked for in the enabled list from where the last search ended.
bool feature_condition_holds(const SortedJson& rule, std::span<const std::string> features) {
  auto it = rule.find("features");
  if (it == rule.end() || !it->is_object()) return true;
  auto next = features.begin();
  for (const auto& [name, wanted] : it->items()) {
    auto found = std::find(next, features.end(), name);
    next = found == features.end() ? found : found + 1;
    if (found == features.end() || !(wanted.is_boolean() && wanted.get<bool>())) return false;
  }
  return true;
}

}  // namespace

Platform platform_from(const platform::PlatformInfo& info) {
  return {std::string(os_rule_name(info.os_family)), os_version_text(info.os_version),
          std::string(arch_rule_name(info.arch))};
}

const Platform& current_platform() {
  static const Platform platform = platform_from(platform::platform_info());
  return platform;
}

bool rules_allow(std::span<const SortedJson> rules, std::span<const std::string> features,
                 const Platform& platform) {
  if (rules.empty()) return true;
  bool allowed = false;
  for (const auto& rule : rules) {
    if (!rule.is_object()) continue;
    auto action = rule.find("action");
    if (action == rule.end() || !action->is_string()) continue;
    if (os_condition_holds(rule, platform) && feature_condition_holds(rule, features)) {
      allowed = action->get_ref<const std::string&>() == "allow";
    }
  }
  return allowed;
}

std::vector<std::string> flatten_arguments(std::span<const SortedJson> arguments,
                                           std::span<const std::string> features,
                                           const Platform& platform) {
  std::vector<std::string> out;
  for (const auto& entry : arguments) {
    if (entry.is_string()) {
      out.push_back(entry.get<std::string>());
      continue;
    }
    if (!entry.is_object()) continue;
    auto rules = entry.find("rules");
    if (rules == entry.end() || !rules->is_array()) continue;
    if (!rules_allow(rules->get_ref<const SortedJson::array_t&>(), features, platform)) continue;
    auto value = entry.find("value");
    if (value == entry.end()) continue;
    if (value->is_string()) {
      out.push_back(value->get<std::string>());
    } else if (value->is_array() &&
               std::all_of(value->begin(), value->end(),
                           [](const SortedJson& v) { return v.is_string(); })) {
      for (const auto& v : *value) out.push_back(v.get<std::string>());
    }
  }
  return out;
}

}  // namespace brask::version
