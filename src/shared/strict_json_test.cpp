/*
 * Exercises the strict reader end to end: two declared records and a text enumeration are set up
 * here, then texts are read through them and compared with the exact error texts and positions.
 * Each case reduces a result to one string, either "ok" or the error text, so a whole table can be
 * checked in one loop. Separate tests cover record faults, syntax faults read as a generic value,
 * enumerations, generic values without positions, the kinds numbers are kept as, and string
 * unescaping.
 */
#include "shared/strict_json.hpp"

#include <gtest/gtest.h>

namespace brask::shared {

namespace {

// Both members are required. The record is accepted as an object or as a two-element array in key
// order, size then url, as the cases below rely on.
struct Inner {
  std::uint64_t size = 0;
  std::string url;
};

enum class Colour { Red, Green };

// Only `id` is reported missing in the cases below; the optional members may be absent or null,
// and `flag` falls back to its initial true when absent.
struct Outer {
  std::string id;
  std::optional<std::int32_t> level;
  std::optional<Inner> inner;
  std::optional<std::vector<SortedJson>> items;
  std::optional<std::map<std::string, Inner>> files;
  bool flag = true;  // defaulted
};

}  // namespace

// The key order here fixes the array form: element 0 is `size`, element 1 is `url`.
template <>
struct Record<Inner> {
  static constexpr std::string_view name = "Inner";
  static auto fields(Inner& v) { return std::tuple{field("size", v.size), field("url", v.url)}; }
};

template <>
struct Record<Outer> {
  static constexpr std::string_view name = "Outer";
  static auto fields(Outer& v) {
    return std::tuple{field("id", v.id),       field("level", v.level),
                      field("inner", v.inner), field("items", v.items),
                      field("files", v.files), field_or_default("flag", v.flag)};
  }
};

// The parse message is passed through unchanged; the reader only appends the position, so the test
// texts repeat its wording.
template <>
struct TextEnum<Colour> {
  static std::string_view text(Colour c) { return c == Colour::Red ? "Red" : "Green"; }
  static std::expected<Colour, std::string> parse(std::string_view text) {
    if (text == "Red") return Colour::Red;
    if (text == "Green") return Colour::Green;
    return std::unexpected("unknown variant `" + std::string(text) +
                           "`, expected one of `Red`, `Green`");
  }
};

namespace {

// Folds success into "ok" so success and failure compare as one string.
std::string outer_error(std::string_view text) {
  auto r = read_json_text<Outer>(text);
  return r ? "ok" : r.error().text();
}

// A column counts the bytes read on the line when the reader noticed the fault. For {"id":5},
// seven bytes have been read once the `5` is consumed, hence column 7. A missing field is reported
// after the closing brace, and the duplicate `id` is reported at column 15, which counts the space
// after the second key. Three elements for the two-field Inner give "trailing characters" at the
// third element. A record fault before a syntax fault or trailing text wins, since trailing text
// is checked only after the value reads.
TEST(StrictJson, RecordFaultsAreWordedAndPlacedAsTheReaderDoes) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({})", "missing field `id` at line 1 column 2"},
      {R"({"id":5})", "invalid type: integer `5`, expected a string at line 1 column 7"},
      {R"({"id":null})", "invalid type: null, expected a string at line 1 column 10"},
      {R"({"id":"a","id" :"b"})", "duplicate field `id` at line 1 column 15"},
      {R"({"id":"a","items":{}})", "invalid type: map, expected a sequence at line 1 column 18"},
      {R"({"id":"a","level":21.0})",
       "invalid type: floating point `21.0`, expected i32 at line 1 column 22"},
      {R"({"id":"a","level":2147483648})",
       "invalid value: integer `2147483648`, expected i32 at line 1 column 28"},
      {R"({"id":"a","inner":{"size":-1}})",
       "invalid value: integer `-1`, expected u64 at line 1 column 28"},
      {R"({"id":"a","inner":{"size":1}})", "missing field `url` at line 1 column 28"},
      {R"({"id":"a","inner":"s"})",
       "invalid type: string \"s\", expected struct Inner at line 1 column 21"},
      {R"({"id":"a","inner":[1]})",
       "invalid length 1, expected struct Inner with 2 elements at line 1 column 21"},
      {R"({"id":"a","inner":[1,"u",3]})", "trailing characters at line 1 column 26"},
      {R"({"id":"a","files":[]})", "invalid type: sequence, expected a map at line 1 column 18"},
      {R"({"id":"a","flag":null})", "invalid type: null, expected a boolean at line 1 column 21"},
      {R"([])", "invalid length 0, expected struct Outer with 6 elements at line 1 column 2"},
      {R"(true)", "invalid type: boolean `true`, expected struct Outer at line 1 column 4"},
      {"{\n  \"id\": \"x\",\n  \"level\": \"3\"\n}",
       "invalid type: string \"3\", expected i32 at line 3 column 14"},
      // The first fault in the text wins, whether it is a wrong member or broken syntax.
      {R"({"id":5,"items":[1,)", "invalid type: integer `5`, expected a string at line 1 column 7"},
      {R"({"items":[1,)", "EOF while parsing a value at line 1 column 12"},
      {R"({"id":"a","id":[1,)", "duplicate field `id` at line 1 column 14"},
      {R"({"items":{}, "id":"x")", "invalid type: map, expected a sequence at line 1 column 9"},
      {R"({"id":"x"} x)", "trailing characters at line 1 column 12"},
      {R"({} x)", "missing field `id` at line 1 column 2"},
      {R"({"id":"x","unknown":[1 2]})", "expected `,` or `]` at line 1 column 24"},
  };
  // Streaming the text names the failing case in the output.
  for (const auto& c : cases) EXPECT_EQ(outer_error(c.text), c.error) << c.text;
}

// Reading as SortedJson accepts any value, so only syntax faults can fail here.
TEST(StrictJson, SyntaxFaultsAreWordedAndPlacedAsTheReaderDoes) {
  struct Case {
    std::string text;
    const char* error;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {R"({"a")", "EOF while parsing an object at line 1 column 4"},
      {R"({"a" x)", "expected `:` at line 1 column 6"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"nul!", "expected ident at line 1 column 4"},
      {"x", "expected value at line 1 column 1"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {R"("\q")", "invalid escape at line 1 column 3"},
      {R"("\u12g4")", "invalid escape at line 1 column 6"},
      {R"("\u12)", "EOF while parsing a string at line 1 column 5"},
      {R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\ud800x")", "unexpected end of hex escape at line 1 column 8"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\nb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
      {"1 2", "trailing characters at line 1 column 3"},
      {std::string(127, '[') + std::string(127, ']'), "ok"},
      {std::string(128, '['), "recursion limit exceeded at line 1 column 128"},
  };
  for (const auto& c : cases) {
    auto r = read_json_text<SortedJson>(c.text);
    EXPECT_EQ(r ? "ok" : r.error().text(), c.error) << c.text;
  }
}

// The unknown member is skipped even though it nests objects and arrays. `inner` uses the array
// form, and `items` keeps integers, floats and the largest u64 unchanged.
TEST(StrictJson, ReadsMembersIntoTheirTypes) {
  auto r = read_json_text<Outer>(R"({
    "unknown": {"deep": [1, {"x": null}]},
    "id": "x",
    "level": -5,
    "inner": [7, "u"],
    "items": [{"b": 1, "a": 2, "b": 3}, "s", 1.5, -2, 18446744073709551615],
    "files": {"k": {"url": "v", "size": 1}, "k": {"url": "w", "size": 2}},
    "flag": false
  })");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->id, "x");
  EXPECT_EQ(r->level, -5);
  EXPECT_EQ(r->inner->size, 7u);
  EXPECT_EQ(r->inner->url, "u");
  // Generic objects keep the last value of a repeated key, sorted by key.
  EXPECT_EQ(SortedJson(*r->items).dump(), R"([{"a":2,"b":3},"s",1.5,-2,18446744073709551615])");
  // The repeated key "k" collapses to one entry holding the later value, with url "w".
  ASSERT_EQ(r->files->size(), 1u);
  EXPECT_EQ(r->files->at("k").url, "w");
  EXPECT_FALSE(r->flag);

  // White space around the value is allowed. A null `level` reads as absent, and absent optional
  // members stay empty.
  auto minimal = read_json_text<Outer>(R"( {"id":"y","level":null} )");
  ASSERT_TRUE(minimal);
  EXPECT_FALSE(minimal->level);
  EXPECT_FALSE(minimal->inner);
  EXPECT_TRUE(minimal->flag);
}

// `{"Red": 1}` is placed after the payload at column 9. An unknown name in the object form is
// placed after its null payload at column 13.
TEST(StrictJson, AnEnumerationIsItsNameOrAnObjectOfTheNameAndNull) {
  auto read = [](std::string_view text) {
    auto r = read_json_text<Colour>(text);
    return r ? std::string(TextEnum<Colour>::text(*r)) : r.error().text();
  };
  EXPECT_EQ(read(R"("Green")"), "Green");
  EXPECT_EQ(read(R"({"Red": null})"), "Red");
  EXPECT_EQ(read(R"({"Red": 1})"), "invalid type: integer `1`, expected unit at line 1 column 9");
  EXPECT_EQ(read(R"({"Blue": null})"),
            "unknown variant `Blue`, expected one of `Red`, `Green` at line 1 column 13");
  EXPECT_EQ(read(R"({"Red": null, "Green": null})"),
            "invalid value: map, expected map with a single key at line 1 column 0");
  EXPECT_EQ(read("3"), "invalid type: integer `3`, expected string or map at line 1 column 1");
}

TEST(StrictJson, GenericValuesAreReadWithoutPositions) {
  auto ok = read_json_value<Inner>(SortedJson{{"url", "u"}, {"size", 3}, {"other", 1}});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->size, 3u);

  struct Case {
    SortedJson value;
    const char* error;
  } cases[] = {
      {SortedJson::object(), "missing field `size`"},
      {SortedJson{{"size", 1.5}, {"url", "u"}}, "invalid type: floating point `1.5`, expected u64"},
      {SortedJson{{"size", -1}}, "invalid value: integer `-1`, expected u64"},
      {SortedJson::array({1, "u", 3}), "invalid length 3, expected fewer elements in array"},
      {SortedJson("x"), "invalid type: string \"x\", expected struct Inner"},
  };
  for (const auto& c : cases) {
    auto r = read_json_value<Inner>(c.value);
    ASSERT_FALSE(r) << c.value.dump();
    EXPECT_EQ(r.error().text(), c.error);
    EXPECT_EQ(r.error().position.line, 0u);
  }
}

// A non-negative integer is Unsigned and a negative one is Signed. -0, a fraction or exponent, and
// 2^64 (one past the u64 range) become Float. The int64 minimum still fits Signed.
TEST(StrictJson, NumbersKeepTheirForm) {
  auto doc =
      JsonDocument::parse("[0, -0, 5, -5, 1.0, 1e2, 18446744073709551616, -9223372036854775808]");
  using K = JsonNode::Kind;
  std::vector<K> kinds;
  for (const auto& item : doc.root().items()) kinds.push_back(item.kind());
  EXPECT_EQ(kinds, (std::vector<K>{K::Unsigned, K::Float, K::Unsigned, K::Signed, K::Float,
                                   K::Float, K::Float, K::Signed}));
  EXPECT_EQ(doc.root().items()[7].signed_value(), std::numeric_limits<std::int64_t>::min());
  // describe writes a float with a trailing ".0" even when it is whole.
  EXPECT_EQ(doc.root().items()[6].describe(), "floating point `18446744073709552000.0`");
}

TEST(StrictJson, StringsAreUnescapedToUtf8) {
  auto r = read_json_text<std::string>(R"("a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "a\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80");
}

}  // namespace
}  // namespace brask::shared
