#include "version/rules.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <regex>

#include "shared/enum_names.hpp"

namespace brask::version {
namespace {

constexpr shared::EnumNames<platform::OsFamily, 3> kOsRuleNames{{{
    {platform::OsFamily::Linux, "linux"},
    {platform::OsFamily::Windows, "windows"},
    {platform::OsFamily::Macos, "osx"},
}}};

constexpr shared::EnumNames<platform::Arch, 8> kArchRuleNames{{{
    {platform::Arch::Unknown, "unknown"},
    {platform::Arch::X64, "x64"},
    {platform::Arch::X86, "x86"},
    {platform::Arch::Mips, "mips"},
    {platform::Arch::PowerPC, "powerpc"},
    {platform::Arch::PowerPC64, "powerpc64"},
    {platform::Arch::Arm, "arm"},
    {platform::Arch::Aarch64, "aarch64"},
}}};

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

// The pattern searches anywhere in the version text; one that does not compile fails.
bool version_condition_holds(const SortedJson& os, std::string_view version) {
  auto it = os.find("version");
  if (it == os.end() || !it->is_string()) return true;
  // The compiler recurses once per nested group, so a pattern from a damaged or hostile version
  // file could exhaust the stack; real patterns are a few dozen bytes. A longer one is refused
  // like one that does not compile.
  constexpr size_t kMaxPatternBytes = 1024;
  if (it->get_ref<const std::string&>().size() > kMaxPatternBytes) return false;
  try {
    std::regex pattern(it->get_ref<const std::string&>(), std::regex::ECMAScript);
    return std::regex_search(version.begin(), version.end(), pattern);
  } catch (const std::regex_error&) {
    return false;
  }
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
