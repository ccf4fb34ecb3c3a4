#include "update/semver.hpp"

#include <gtest/gtest.h>

namespace brask::update {
namespace {

TEST(SemVer, OrdersByPrecedence) {
  // Each version ranks strictly below the next (the example of semver.org, and then some).
  const char* ordered[] = {"0.1.0-alpha.2",    "0.1.0",      "1.0.0-alpha",  "1.0.0-alpha.1",
                           "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11",
                           "1.0.0-rc.1",       "1.0.0",      "1.0.1",        "1.2.0",
                           "1.10.0",           "2.0.0"};
  for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
    auto a = parse_semver(ordered[i]);
    auto b = parse_semver(ordered[i + 1]);
    ASSERT_TRUE(a && b) << ordered[i] << " " << ordered[i + 1];
    EXPECT_LT(*a, *b) << ordered[i] << " < " << ordered[i + 1];
    EXPECT_GT(*b, *a);
  }
  // Build metadata and a leading "v" do not change the rank.
  EXPECT_EQ(*parse_semver("v1.2.3+build.7"), *parse_semver("1.2.3"));
}

TEST(SemVer, RejectsMalformedVersions) {
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3-a..b",
                          "1.2.3+", "a.b.c", "1.2.3-é", " 1.2.3"}) {
    EXPECT_FALSE(parse_semver(bad)) << bad;
  }
  EXPECT_EQ(parse_semver("x").error(), "invalid version `x`");
}

}  // namespace
}  // namespace brask::update
