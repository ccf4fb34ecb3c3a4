/*
 * Checks the colour value parsers, state-key decoding, loading and resolution against small inline
 * documents rather than the stored ones. The two-argument load_color_tables brings in the
 * program's own block group document, so the group flags asserted here come from it. load_error
 * checks that each failure is a ColorMapping error and compares its bare message. The two-text
 * tables, by contrast, show the "color mapping error: " prefix that text() adds.
 */
#include "worldmap/color_tables.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brask::worldmap {
namespace {

using Properties = std::vector<std::pair<std::string, std::string>>;

shared::JsonNode node(std::string_view text) { return shared::JsonDocument::parse(text).root(); }

// "(loaded)" makes an unexpected success show up as a mismatched message instead of an empty
// expected error.
std::string load_error(std::string_view document, bool numeric = false) {
  auto tables = load_color_tables(document, numeric);
  if (tables) return "(loaded)";
  EXPECT_EQ(tables.error().kind, WorldMapError::Kind::ColorMapping);
  return tables.error().message;
}

// "lit": true is bit 65 (key AAAAAAAAAAAC), false bit 66 (key AAAAAAAAAAAE).
constexpr std::string_view kDocument = R"({
  "states": {"lit": {"true": 65, "false": 66}, "facing": {"north": 3}},
  "colors": {
    "minecraft:stone": "7d7d7d",
    "minecraft:grass_block": {"color": "939393", "properties": 2},
    "minecraft:water": {"properties": 8},
    "minecraft:furnace": {"states": {"AAAAAAAAAAAC": "ff8800", "AAAAAAAAAAAE": {"color": "112233"}},
                          "default": "6f6f6f"},
    "minecraft:lamp": {"states": {"AAAAAAAAAAAC": "ffeeaa"}}
  },
  "tints": {"minecraft:plains": ["91bd59", "77ab2f", "3f76e4"],
            "minecraft:desert": ["bfb755", "aea42a", "3f76e4", "123456", "ffffff"]}
})";

TEST(ColorValues, HexTextsOfAtMost32Bits) {
  struct Case {
    std::string_view text;
    std::optional<std::uint32_t> rgb;
  };
  // Texts that are empty, a bare "+", signed, or with a leading space are rejected, and the error
  // quotes the text unchanged.
  const Case cases[] = {
      {"7d7d7d", 0x7d7d7d},     {"fff", 0x000fff},        {"+ff8800", 0xff8800},
      {"AbCdEf", 0xabcdef},     {"ffffffff", 0xffffffff}, {"1ffffffff", std::nullopt},
      {"12g456", std::nullopt}, {"", std::nullopt},       {"+", std::nullopt},
      {"-1", std::nullopt},     {" 7d7d7d", std::nullopt}};
  for (const Case& c : cases) {
    auto rgb = parse_color_text(c.text);
    if (c.rgb) {
      EXPECT_EQ(rgb, *c.rgb) << c.text;
    } else {
      EXPECT_EQ(rgb.error(), "invalid hex color '" + std::string(c.text) + "'");
    }
  }
  // A JSON number is not accepted as a colour even though its digits would be valid hex.
  EXPECT_EQ(parse_color_value(node("7")).error(), "color is not a hex string");
}

TEST(ColorValues, TintMaskSelectsTheFirstKnownBit) {
  struct Case {
    std::uint64_t mask;
    TintKind tint;
  };
  // Masks with several bits follow the priority order: 6 is 2|4 and gives Grass, and 136 is 8|128
  // and gives Water. The bits 1, 16, 32 and 64 select nothing.
  const Case cases[] = {{2, TintKind::Grass},   {4, TintKind::Foliage},
                        {8, TintKind::Water},   {128, TintKind::DryFoliage},
                        {6, TintKind::Grass},   {20, TintKind::Foliage},
                        {136, TintKind::Water}, {1 | 16 | 32 | 64, TintKind::None},
                        {0, TintKind::None}};
  for (const Case& c : cases) EXPECT_EQ(tint_from_mask(c.mask), c.tint) << c.mask;

  // Without "color" the object form stays white. A negative or fractional mask is not an unsigned
  // integer, so the tint stays None.
  EXPECT_EQ(parse_block_color(node(R"({"properties": 20})")),
            (TintedColor{0xffffff, TintKind::Foliage}));
  EXPECT_EQ(parse_block_color(node(R"({"color": "fff", "properties": -2})")),
            (TintedColor{0x000fff, TintKind::None}));
  EXPECT_EQ(parse_block_color(node(R"({"properties": 2.0})")),
            (TintedColor{0xffffff, TintKind::None}));
  EXPECT_EQ(parse_block_color(node("[]")).error(), "invalid block color");
}

TEST(ColorValues, StateKeysAreBase64BitSets) {
  using Bits = std::vector<std::uint32_t>;
  EXPECT_EQ(decode_state_key("AAAAAAAAAAAC"), (Bits{65}));
  EXPECT_EQ(decode_state_key("AAAAAAAAAAAE"), (Bits{66}));
  EXPECT_EQ(decode_state_key("BQ"), (Bits{0, 2}));
  // Tracing "gAE=": g=32 and A=0 emit 2048>>4 = 128, which is bit 7. E=4 then leaves (2048<<6|4) &
  // 0xffff = 4 with 2 bits pending, which emits 1, or bit 8.
  EXPECT_EQ(decode_state_key("gAE="), (Bits{7, 8}));
  EXPECT_EQ(decode_state_key("AQ==*ignored"), (Bits{0}));  // "=" ends the text
  EXPECT_EQ(decode_state_key("//"), (Bits{0, 1, 2, 3, 4, 5, 6, 7}));
  // "+" is 62 (111110). With A it holds 12 bits, and the top byte 11111000 is bits 3 to 7.
  EXPECT_EQ(decode_state_key("+A"), (Bits{3, 4, 5, 6, 7}));
  EXPECT_EQ(decode_state_key(""), Bits{});
  // The error gives the byte value of the offending character: 42 for "*" and 45 for "-".
  EXPECT_EQ(decode_state_key("AA*A").error(), "invalid base64 character: 42");
  EXPECT_EQ(decode_state_key("-").error(), "invalid base64 character: 45");
}

TEST(ColorTables, ResolvesPlainPerStateAndUnknownBlocks) {
  auto tables = load_color_tables(kDocument, false);
  ASSERT_TRUE(tables) << tables.error().text();
  auto resolve = [&](std::string_view name, const Properties& properties = {}) {
    return resolve_block_color(*tables, name, properties);
  };
  // The fields left out of the expected value default to false and no tint, which is what a plain
  // colour with no group membership gives.
  EXPECT_EQ(resolve("minecraft:stone"), (ResolvedColor{0x7d7d7d}));
  EXPECT_EQ(resolve("minecraft:grass_block"), (ResolvedColor{0x939393, TintKind::Grass}));
  // "water" has no "color", so it is white. Its mask 8 gives the Water tint, and the stored groups
  // set its water flag.
  EXPECT_EQ(resolve("minecraft:water"),
            (ResolvedColor{0xffffff, TintKind::Water, false, true, false}));
  // Properties "states" does not define are left out of the bit list.
  EXPECT_EQ(resolve("minecraft:furnace", {{"lit", "true"}, {"powered", "yes"}}).rgb, 0xff8800u);
  EXPECT_EQ(resolve("minecraft:furnace", {{"lit", "false"}}).rgb, 0x112233u);
  // [3, 65] matches no key: the default.
  EXPECT_EQ(resolve("minecraft:furnace", {{"facing", "north"}, {"lit", "true"}}).rgb, 0x6f6f6fu);
  EXPECT_EQ(resolve("minecraft:furnace").rgb, 0x6f6f6fu);
  // Without "default", the colour of a state serves.
  EXPECT_EQ(resolve("minecraft:lamp").rgb, 0xffeeaau);
  // Unknown blocks are white; the flags come from the block groups whatever the colour.
  EXPECT_EQ(resolve("minecraft:nothing"), (ResolvedColor{0xffffff}));
  // None of these names is in the test document's colours; the flags come only from the stored
  // block groups. "minecraft:Air" shows that the match is case-sensitive.
  EXPECT_TRUE(resolve("minecraft:air").transparent);
  EXPECT_TRUE(resolve("minecraft:barrier").transparent);
  EXPECT_TRUE(resolve("minecraft:bubble_column").water);
  EXPECT_TRUE(resolve("minecraft:spruce_leaves").foliage);
  EXPECT_FALSE(resolve("minecraft:Air").transparent);
}

TEST(ColorTables, NamedTintsAreSortedAndPadded) {
  auto tables = load_color_tables(kDocument, false);
  ASSERT_TRUE(tables) << tables.error().text();
  ASSERT_EQ(tables->named_tints.size(), 2u);
  // "desert" sorts before "plains" even though the document lists plains first.
  EXPECT_EQ(tables->named_tints[0].first, "minecraft:desert");
  // A document of named biomes leaves the numeric table unset.
  EXPECT_FALSE(tables->numeric_tints);
  EXPECT_EQ(find_named_tint(*tables, "minecraft:plains"),
            (BiomeTint{0x91bd59, 0x77ab2f, 0x3f76e4, 0}));
  EXPECT_EQ(find_named_tint(*tables, "minecraft:desert"),
            (BiomeTint{0xbfb755, 0xaea42a, 0x3f76e4, 0x123456}));  // a fifth colour is ignored
  EXPECT_EQ(find_named_tint(*tables, "minecraft:ocean"), std::nullopt);
}

TEST(ColorTables, NumericTintsByDecimalId) {
  auto tables = load_color_tables(
      R"({"states": {}, "colors": {}, "tints": {"1": ["010203"], "+2": [], "300": ["ffffff"]}})",
      true);
  ASSERT_TRUE(tables) << tables.error().text();
  ASSERT_TRUE(tables->numeric_tints);
  // The id 300 is parsed and then dropped, and "+2" with an empty array is present with all
  // colours 0. Id 0 is absent because the document never names it.
  EXPECT_EQ((*tables->numeric_tints)[1], (BiomeTint{0x010203}));
  EXPECT_EQ((*tables->numeric_tints)[2], BiomeTint{});
  EXPECT_FALSE((*tables->numeric_tints)[0]);
  EXPECT_TRUE(tables->named_tints.empty());  // no plains needed
}

TEST(ColorTables, EachFaultHasItsText) {
  // Builds a document from the three sections, so each case below changes just one part. Most
  // cases supply a plains tint, so the fault under test is the one that is reported.
  auto doc = [](std::string_view states, std::string_view colors, std::string_view tints) {
    return R"({"states": )" + std::string(states) + R"(, "colors": )" + std::string(colors) +
           R"(, "tints": )" + std::string(tints) + "}";
  };
  const std::string plains = R"({"minecraft:plains": []})";
  struct Case {
    std::string document;
    bool numeric;
    std::string error;
  };
  const Case cases[] = {
      {"{", false, "failed to parse colors json: EOF while parsing an object at line 1 column 1"},
      {"{} x", false, "failed to parse colors json: trailing characters at line 1 column 4"},
      {"{}", false, "colors json missing 'states'"},
      {"[]", false, "colors json missing 'states'"},
      {R"({"states": []})", false, "'states' is not an object"},
      {doc(R"({"lit": 1})", "{}", plains), false, "state 'lit' is not an object"},
      {doc(R"({"lit": {"true": -1}})", "{}", plains), false, "state bit is not an integer"},
      {doc(R"({"lit": {"true": 1.5}})", "{}", plains), false, "state bit is not an integer"},
      {R"({"states": {}})", false, "colors json missing 'colors'"},
      {R"({"states": {}, "colors": "x"})", false, "'colors' is not an object"},
      {doc("{}", R"({"minecraft:a": 5})", plains), false, "block color 'minecraft:a' is invalid"},
      {doc("{}", R"({"minecraft:a": {"states": []}})", plains), false,
       "block color states 'minecraft:a' is invalid"},
      {doc("{}", R"({"minecraft:a": {"states": {}}})", plains), false,
       "no color for block 'minecraft:a'"},
      {doc("{}", R"({"minecraft:a": {"states": {"A.": "fff"}}})", plains), false,
       "invalid base64 character: 46"},
      {doc("{}", R"({"minecraft:a": {"states": {"AQ": 1}}})", plains), false,
       "invalid block color"},
      {doc("{}", R"({"minecraft:a": {"states": {}, "default": null}})", plains), false,
       "invalid block color"},
      {doc("{}", R"({"minecraft:a": {"color": 255}})", plains), false, "color is not a hex string"},
      {doc("{}", R"({"minecraft:a": "12345z"})", plains), false, "invalid hex color '12345z'"},
      {R"({"states": {}, "colors": {}})", false, "colors json missing 'tints'"},
      {doc("{}", "{}", "[]"), false, "'tints' is not an object"},
      {doc("{}", "{}", R"({"minecraft:plains": "fff"})"), false, "biome tints is not an array"},
      {doc("{}", "{}", R"({"minecraft:plains": [1]})"), false, "color is not a hex string"},
      {doc("{}", "{}", R"({"minecraft:desert": []})"), false,
       "missing minecraft:plains biome tint"},
      {doc("{}", "{}", R"({"1x": []})"), true, "invalid biome id '1x'"},
      {doc("{}", "{}", R"({"-1": []})"), true, "invalid biome id '-1'"},
  };
  // Messages are compared without the "color mapping error: " prefix, because load_error returns
  // `message`, not `text()`.
  for (const Case& c : cases) EXPECT_EQ(load_error(c.document, c.numeric), c.error) << c.document;

  // A valid colour document with a broken group document fails on the group text. The full text()
  // carries the prefix.
  auto bad_groups = load_color_tables(doc("{}", "{}", plains), false, "{");
  ASSERT_FALSE(bad_groups);
  EXPECT_EQ(bad_groups.error().text(),
            "color mapping error: failed to parse color properties json: EOF while parsing an "
            "object at line 1 column 1");
}

TEST(ColorTables, GroupsMissingOrOfAnotherShapeReadAsEmpty) {
  // The "transparent" group is a string rather than an array and reads as empty. The number 3 in
  // "water" is skipped, and the missing "foliage" group is empty.
  auto tables =
      load_color_tables(R"({"states": {}, "colors": {}, "tints": {"minecraft:plains": []}})", false,
                        R"({"transparent": "minecraft:air", "water": ["minecraft:water", 3]})");
  ASSERT_TRUE(tables) << tables.error().text();
  EXPECT_TRUE(tables->transparent.empty());
  EXPECT_EQ(tables->water, (std::unordered_set<std::string>{"minecraft:water"}));
  EXPECT_TRUE(tables->foliage.empty());
}

}  // namespace
}  // namespace brask::worldmap
