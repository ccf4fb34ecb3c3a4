/*
 * Tests the manifest reader and the RFC 3339 parser against fixed JSON and time texts, checking
 * both the results and the exact error messages.
 */
#include "update/manifest.hpp"

#include <gtest/gtest.h>

namespace brask::update {
namespace {

TEST(Manifest, ReadsThePlatformEntryOrTheTopLevelPackage) {
  auto by_platform = parse_release_manifest(
      Json::parse(R"({"version": "0.2.0", "notes": "Fixes", "pub_date": "2024-05-01T12:00:00+02:00",
        "platforms": {"windows-x86_64": {"url": "https://w", "signature": "sw"},
                      "linux-x86_64": {"url": "https://l", "signature": "sl"}}})"),
      kPlatformKey);
  ASSERT_TRUE(by_platform) << by_platform.error();
  EXPECT_EQ(by_platform->version, "0.2.0");
  EXPECT_EQ(by_platform->notes, "Fixes");
  EXPECT_EQ(by_platform->date, 1714557600);  // 2024-05-01T10:00:00Z
  EXPECT_EQ(by_platform->url, "https://l");
  EXPECT_EQ(by_platform->signature, "sl");

  // With no "platforms" key the package comes from the top level, and the absent "pub_date" and
  // "notes" stay unset.
  auto top = parse_release_manifest(
      Json::parse(R"({"version": "0.2.0", "url": "https://t", "signature": "st"})"), kPlatformKey);
  ASSERT_TRUE(top) << top.error();
  EXPECT_EQ(top->url, "https://t");
  EXPECT_FALSE(top->date);
  EXPECT_FALSE(top->notes);
}

// Each case fails at a different step. The expected texts are compared exactly, so rewording an
// error in the reader means changing them here too.
TEST(Manifest, RejectsManifestsWithoutAUsablePackage) {
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"([])", "the release manifest is not a JSON object"},
      {R"({"url": "https://t", "signature": "s"})", "the release manifest has no text \"version\""},
      {R"({"version": "1.0.0", "platforms": {"darwin-aarch64": {"url": "u", "signature": "s"}}})",
       "the platform `linux-x86_64` was not found in the release manifest's platforms"},
      {R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"url": "u"}}})",
       "the release manifest has no text \"signature\" for the platform `linux-x86_64`"},
      {R"({"version": "1.0.0", "signature": "s"})", "the release manifest has no text \"url\""},
      {R"({"version": "1.0.0", "url": "u", "signature": "s", "pub_date": "yesterday"})",
       "invalid date `yesterday`"},
  };
  for (const auto& c : cases) {
    auto release = parse_release_manifest(Json::parse(c.json), kPlatformKey);
    ASSERT_FALSE(release) << c.json;
    EXPECT_EQ(release.error(), c.error);
  }
}

// 2024-02-29T23:59:59Z is one second before 2024-03-01T00:00:00Z, so 1709251199 shows the leap day
// and the dropped fraction together. The last two cases name the same instant, 10:00Z, from two
// offsets, one of them with a lower-case separator.
TEST(Manifest, ReadsRfc3339Times) {
  struct Case {
    const char* text;
    std::int64_t seconds;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2024-02-29T23:59:59.123456Z", 1709251199},
      {"2024-05-01T12:00:00+02:00", 1714557600},
      {"2024-05-01t05:30:00-04:30", 1714557600},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_rfc3339(c.text), c.seconds) << c.text;
  // These are refused: a day that a non-leap year lacks, a time without a zone, hour 25, a
  // one-digit offset hour, and a one-digit month that shifts every later position.
  for (const char* bad : {"2023-02-29T00:00:00Z", "2024-05-01T12:00:00", "2024-05-01T25:00:00Z",
                          "2024-05-01T12:00:00+2:00", "2024-5-01T12:00:00Z",
                          // A sign is not a digit: each field is digits only.
                          "2024-05-01T-1:00:00Z", "2024-05-01T12:-1:00Z", "-024-05-01T12:00:00Z",
                          "2024-05-01T12:00:00+-1:00"}) {
    EXPECT_FALSE(parse_rfc3339(bad)) << bad;
  }
}

}  // namespace
}  // namespace brask::update
