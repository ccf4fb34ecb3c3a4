#include "version/rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace brask::version {
namespace {

const Platform kLinux{"linux", "12.0.0", "x64"};
const Platform kWindows{"windows", "10.0.22631", "x64"};
const Platform kMac32{"osx", "10.5.8", "x86"};

std::vector<SortedJson> json_list(const char* text) {
  return SortedJson::parse(text).get<std::vector<SortedJson>>();
}

TEST(Rules, DecideOnEachPlatform) {
  struct Case {
    const char* rules;
    bool linux, windows, mac32;
  } cases[] = {
      {R"([])", true, true, true},
      {R"([{"action":"disallow","os":{"name":"osx"}}])", false, false, false},
      {R"([{"action":"allow"}])", true, true, true},
      {R"([{"action":"allow"},{"action":"disallow","os":{"name":"windows"}}])", true, false, true},
      {R"([{"action":"disallow","os":{"name":"windows"}},{"action":"allow"}])", true, true, true},
      {R"([{"action":"allow","os":{"name":"osx"}}])", false, false, true},
      {R"([{"action":"deny","os":{"name":"linux"}}])", false, false, false},
      // A rule whose action is missing or not a text is skipped.
      {R"([{"action":"allow"},{"action":1,"os":{"name":"linux"}}])", true, true, true},
      {R"([{"os":{"name":"linux"}}])", false, false, false},
      // Non-text conditions hold.
      {R"([{"action":"allow","os":{"name":5,"arch":null}}])", true, true, true},
      {R"([{"action":"allow","os":"linux"}])", true, true, true},
      // The version pattern searches anywhere; one that does not compile fails the condition.
      {R"([{"action":"allow","os":{"name":"windows","version":"^10\\."}}])", false, true, false},
      {R"([{"action":"allow","os":{"version":"\\.0\\."}}])", true, true, false},
      {R"([{"action":"allow","os":{"version":"^10\\.5\\.\\d$"}}])", false, false, true},
      {R"([{"action":"allow","os":{"name":"windows","version":"("}}])", false, false, false},
      {R"([{"action":"allow"},{"action":"disallow","os":{"version":"[a-"}}])", true, true, true},
      // Architectures are compared by their short names.
      {R"([{"action":"allow","os":{"arch":"x86"}}])", false, false, true},
      {R"([{"action":"allow","os":{"arch":"x86_64"}}])", false, false, false},
      // No feature is ever enabled: a non-empty feature condition never holds.
      {R"([{"action":"allow","features":{"has_custom_resolution":true}}])", false, false, false},
      {R"([{"action":"allow","features":{}}])", true, true, true},
      {R"([{"action":"allow"},{"action":"disallow","features":{"is_demo_user":true}}])", true, true,
       true},
  };
  for (const auto& c : cases) {
    auto list = json_list(c.rules);
    EXPECT_EQ(rules_allow(list, {}, kLinux), c.linux) << c.rules;
    EXPECT_EQ(rules_allow(list, {}, kWindows), c.windows) << c.rules;
    EXPECT_EQ(rules_allow(list, {}, kMac32), c.mac32) << c.rules;
  }
}

TEST(Rules, AnOverlongVersionPatternFailsTheConditionInsteadOfExhaustingTheStack) {
  // A pattern far longer than any real one is refused: tens of thousands of nested groups once
  // overflowed the stack of a recursive compiler.
  std::string pattern = std::string(20000, '(') + "12" + std::string(20000, ')');
  SortedJson rule = {{"action", "allow"}, {"os", {{"version", pattern}}}};
  std::vector<SortedJson> rules{rule};
  EXPECT_FALSE(rules_allow(rules, {}, kLinux));
  // A long but ordinary pattern still reads.
  rule["os"]["version"] = std::string(500, 'x') + "|^12\\.";
  rules = {rule};
  EXPECT_TRUE(rules_allow(rules, {}, kLinux));
}

TEST(Rules, APatternThatWouldBacktrackWithoutEndFailsTheCondition) {
  // Each of these took a backtracking matcher seconds to minutes on a short version text, so a
  // version file could hang the launcher while it resolved libraries or arguments.
  for (std::string pattern : {"(.*)*(.*)*(.*)*(.*)*(.*)*(.*)*x", "(.?){5}(.?){5}(.?){5}(.?){5}x",
                              "(.*.*)*(.*.*)*(.*.*)*(.*.*)*(.*.*)*$x"}) {
    SortedJson rule = {{"action", "allow"}, {"os", {{"version", pattern}}}};
    std::vector<SortedJson> rules{rule};
    EXPECT_FALSE(rules_allow(rules, {}, Platform{"linux", "Rolling Release (2024)", "x64"}))
        << pattern;
  }
  // JavaScript's notation: "$" ends the text only, \d and classes as usual.
  for (auto [pattern, matches] : {std::pair{"^12\\.0\\.0$", true}, std::pair{"^12\\.0$", false},
                                  std::pair{"[0-9]+\\.\\d", true}, std::pair{"(?=12)1", true}}) {
    SortedJson rule = {{"action", "allow"}, {"os", {{"version", pattern}}}};
    std::vector<SortedJson> rules{rule};
    EXPECT_EQ(rules_allow(rules, {}, kLinux), matches) << pattern;
  }
}

TEST(Rules, FeaturesAreSearchedInKeyOrderFromWhereTheLastSearchEnded) {
  auto both = json_list(R"([{"action":"allow","features":{"b_feature":true,"a_feature":true}}])");
  std::vector<std::string> in_order{"a_feature", "b_feature"};
  std::vector<std::string> reversed{"b_feature", "a_feature"};
  EXPECT_TRUE(rules_allow(both, in_order, kLinux));
  // "a_feature" is found last, so the search for "b_feature" starts past the end.
  EXPECT_FALSE(rules_allow(both, reversed, kLinux));
  auto not_true = json_list(R"([{"action":"allow","features":{"a_feature":"true"}}])");
  EXPECT_FALSE(rules_allow(not_true, in_order, kLinux));
}

TEST(Rules, FlatteningKeepsTextsAndAllowedValues) {
  auto arguments = json_list(R"([
    "--username", "${auth_player_name}",
    {"rules": [{"action": "allow", "features": {"is_demo_user": true}}], "value": "--demo"},
    {"rules": [{"action": "allow", "os": {"name": "linux"}}], "value": ["-Xss1M", "-Dx=y"]},
    {"rules": [{"action": "allow", "os": {"name": "osx"}}], "value": "-XstartOnFirstThread"},
    {"rules": [{"action": "allow"}], "value": ["ok", 5]},
    {"rules": [{"action": "allow"}], "value": 7},
    {"value": "no rules"},
    {"rules": {"action": "allow"}, "value": "rules not a list"},
    3, null, true
  ])");
  EXPECT_EQ(flatten_arguments(arguments, {}, kLinux),
            (std::vector<std::string>{"--username", "${auth_player_name}", "-Xss1M", "-Dx=y"}));
  EXPECT_EQ(
      flatten_arguments(arguments, {}, kMac32),
      (std::vector<std::string>{"--username", "${auth_player_name}", "-XstartOnFirstThread"}));
  std::vector<std::string> demo{"is_demo_user"};
  EXPECT_EQ(flatten_arguments(arguments, demo, kWindows),
            (std::vector<std::string>{"--username", "${auth_player_name}", "--demo"}));
}

TEST(Rules, PlatformFactsUseTheFilesNames) {
  platform::PlatformInfo info;
  info.arch = platform::Arch::Aarch64;
  info.os_family = platform::OsFamily::Linux;
  info.os_version = {platform::OsVersion::Kind::Semantic, 12, 4, 0, std::nullopt};
  EXPECT_EQ(platform_from(info), (Platform{"linux", "12.4.0", "aarch64"}));

  info.os_family = platform::OsFamily::Windows;
  info.arch = platform::Arch::X86;
  info.os_version = {platform::OsVersion::Kind::Rolling, 0, 0, 0, "2024.01"};
  EXPECT_EQ(platform_from(info), (Platform{"windows", "Rolling Release (2024.01)", "x86"}));

  info.os_family = platform::OsFamily::Macos;
  info.arch = platform::Arch::PowerPC64;
  info.os_version = {platform::OsVersion::Kind::Rolling, 0, 0, 0, std::nullopt};
  EXPECT_EQ(platform_from(info), (Platform{"osx", "Rolling Release", "powerpc64"}));

  info.arch = platform::Arch::Unknown;
  info.os_version = {platform::OsVersion::Kind::Custom, 0, 0, 0, "trixie/sid"};
  EXPECT_EQ(platform_from(info).os_version, "trixie/sid");
  info.os_version = {};
  EXPECT_EQ(platform_from(info), (Platform{"osx", "Unknown", "unknown"}));

  // This build runs its rules as Linux.
  EXPECT_EQ(current_platform().os_name, "linux");
  EXPECT_EQ(current_platform(), platform_from(platform::platform_info()));
}

}  // namespace
}  // namespace brask::version
