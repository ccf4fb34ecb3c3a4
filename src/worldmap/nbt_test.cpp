/*
 * Tests the tag reader end to end. Documents are built with the test support's nbt helpers or
 * spelled out as raw bytes, then read with read_nbt_root. The tests check the values read, the
 * exact error texts, the nesting limit, the modified UTF-8 mode and the lookup helpers.
 */
#include "worldmap/nbt.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/world_builder.hpp"

namespace brask::worldmap {
namespace {

namespace nbt = testing::nbt;

// Builds raw bytes from ints, so cases can spell out exact documents, including bytes above 0x7f.
std::string raw(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

// Collapses a read to one comparable string: the error text, or "(read)" when the document parsed.
std::string read_error(std::string_view bytes) {
  auto root = read_nbt_root(bytes);
  return root ? "(read)" : root.error();
}

// One entry of each kind, in tag id order, so entry i must report tag i + 1.
TEST(NbtReader, ReadsEveryKindBigEndianInOrder) {
  std::string doc = nbt::document(nbt::compound({{"b", nbt::i8(-2)},
                                                 {"s", nbt::i16(-300)},
                                                 {"i", nbt::i32(-70000)},
                                                 {"l", nbt::i64(-5'000'000'000)},
                                                 {"f", nbt::f32(1.5f)},
                                                 {"d", nbt::f64(-0.25)},
                                                 {"ba", nbt::bytes({1, 0xff})},
                                                 {"t", nbt::text("h\xc3\xa9")},
                                                 {"li", nbt::list({nbt::i16(7), nbt::i16(8)})},
                                                 {"c", nbt::compound({{"x", nbt::i32(1)}})},
                                                 {"ia", nbt::ints({-1, 2})},
                                                 {"la", nbt::longs({1LL << 40})}}),
                                  "root");
  auto root = read_nbt_root(doc);
  ASSERT_TRUE(root) << root.error();
  EXPECT_EQ(root->name, "root");
  const auto& entries = std::get<NbtCompound>(root->compound.data);
  ASSERT_EQ(entries.size(), 12u);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Relies on the variant's alternative order matching the tag ids.
    EXPECT_EQ(static_cast<int>(entries[i].value.tag()), static_cast<int>(i) + 1) << entries[i].name;
  }
  const NbtValue& c = root->compound;
  EXPECT_EQ(std::get<std::int8_t>(nbt_compound_get(c, "b")->data), -2);
  EXPECT_EQ(std::get<std::int16_t>(nbt_compound_get(c, "s")->data), -300);
  EXPECT_EQ(std::get<std::int32_t>(nbt_compound_get(c, "i")->data), -70000);
  EXPECT_EQ(std::get<std::int64_t>(nbt_compound_get(c, "l")->data), -5'000'000'000);
  EXPECT_EQ(std::get<float>(nbt_compound_get(c, "f")->data), 1.5f);
  EXPECT_EQ(std::get<double>(nbt_compound_get(c, "d")->data), -0.25);
  EXPECT_EQ(*nbt_value_as_bytes(nbt_compound_get(c, "ba")), (NbtByteArray{1, 0xff}));
  EXPECT_EQ(*nbt_value_as_str(nbt_compound_get(c, "t")), "h\xc3\xa9");
  EXPECT_EQ(nbt_value_as_list(nbt_compound_get(c, "li"))->size(), 2u);
  EXPECT_EQ(nbt_value_as_int(nbt_compound_get(nbt_compound_get(c, "c"), "x")), 1);
  EXPECT_EQ(std::get<NbtIntArray>(nbt_compound_get(c, "ia")->data), (NbtIntArray{-1, 2}));
  EXPECT_EQ(std::get<NbtLongArray>(nbt_compound_get(c, "la")->data), (NbtLongArray{1LL << 40}));
}

TEST(NbtReader, EmptyRootEmptyListsAndTrailingBytes) {
  // 0x0a starts the root, 00 00 is its empty name and 00 its end tag; 0x99 0x42 follow the end and
  // are ignored.
  auto root = read_nbt_root(raw({0x0a, 0x00, 0x00, 0x00, 0x99, 0x42}));
  ASSERT_TRUE(root) << root.error();
  EXPECT_EQ(root->name, "");
  EXPECT_TRUE(std::get<NbtCompound>(root->compound.data).empty());

  // An empty list reads whatever its element tag, even 0 or an unknown id.
  for (std::uint8_t element : {0, 10, 200}) {
    auto listed = read_nbt_root(nbt::document(nbt::compound({{"l", nbt::list_of(element, {})}})));
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_TRUE(nbt_value_as_list(nbt_compound_get(listed->compound, "l"))->empty());
  }
}

TEST(NbtReader, RefusesBrokenDocumentsWithTheirTexts) {
  auto entry = [](nbt::Tag tag) { return nbt::document(nbt::compound({{"e", tag}})); };
  std::string truncated_int = entry(nbt::i32(5));
  // The int's entry ends with four value bytes and then the root's end tag; cutting three bytes
  // leaves only two of the int's bytes.
  truncated_int.resize(truncated_int.size() - 3);
  // A count of 0xffffffff followed by four bytes, far fewer than any such count needs.
  const std::string huge_count = raw({0xff, 0xff, 0xff, 0xff, 1, 2, 3, 0});
  struct Case {
    std::string name;
    std::string bytes;
    std::string error;
  };
  // "cut-off name" declares a 5-byte name after entry tag 3 but supplies one byte; "unknown entry
  // tag" uses id 0x0d = 13; the huge cases put that count after an entry's tag and name, or after
  // a list's element tag, so each is refused before anything is allocated.
  const Case cases[] = {
      {"empty input", "", "unexpected end of NBT data"},
      {"root of another kind", raw({0x08, 0x00, 0x00, 0x00}),
       "expected root compound tag, found tag id 8"},
      {"no end tag", raw({0x0a, 0x00, 0x00}), "unexpected end of NBT data"},
      {"truncated int", truncated_int, "unexpected end of NBT data"},
      {"cut-off name", raw({0x0a, 0x00, 0x00, 0x03, 0x00, 0x05, 'a'}),
       "unexpected end of NBT data"},
      {"unknown entry tag", raw({0x0a, 0x00, 0x00, 0x0d, 0x00, 0x01, 'x', 0x00}),
       "unknown NBT tag id 13"},
      {"list of End with an element", entry(nbt::list_of(0, {nbt::i8(1)})), "unknown NBT tag id 0"},
      {"list of tag 13", entry(nbt::list_of(13, {nbt::i8(1)})), "unknown NBT tag id 13"},
      {"huge byte array", raw({0x0a, 0, 0, 7, 0, 1, 'a'}) + huge_count,
       "unexpected end of NBT data"},
      {"huge int array", raw({0x0a, 0, 0, 11, 0, 1, 'a'}) + huge_count,
       "unexpected end of NBT data"},
      {"huge long array", raw({0x0a, 0, 0, 12, 0, 1, 'a'}) + huge_count,
       "unexpected end of NBT data"},
      {"huge list of compounds", raw({0x0a, 0, 0, 9, 0, 1, 'a', 10}) + huge_count,
       "unexpected end of NBT data"},
      {"huge list of lists", raw({0x0a, 0, 0, 9, 0, 1, 'a', 9}) + huge_count,
       "unexpected end of NBT data"},
      {"invalid UTF-8 name", raw({0x0a, 0x00, 0x00, 0x01, 0x00, 0x02, 'a', 0xff, 0x01, 0x00}),
       "invalid string in NBT: invalid utf-8 sequence of 1 bytes from index 1"},
      {"cut-off UTF-8 in a value", entry(nbt::text("ab\xe4\xb8")),
       "invalid string in NBT: incomplete utf-8 byte sequence from index 2"},
      {"modified UTF-8 NUL", entry(nbt::text("\xc0\x80")),
       "invalid string in NBT: invalid utf-8 sequence of 1 bytes from index 0"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error(c.bytes), c.error) << c.name;
}

TEST(NbtReader, ReadsTheGamesModifiedUtf8WhenAskedTo) {
  // "\0" and U+1F332 as the game writes them.
  const std::string document =
      nbt::document(nbt::compound({{"LevelName", nbt::text("\xc0\x80\xed\xa0\xbc\xed\xbc\xb2")}}));
  // Strict reading, the default, refuses the game's NUL form.
  EXPECT_FALSE(read_nbt_root(document));
  auto root = read_nbt_root(document, NbtStrings::Java);
  ASSERT_TRUE(root) << root.error();
  EXPECT_EQ(*nbt_value_as_str(nbt_compound_get(root->compound, "LevelName")),
            std::string("\0\xf0\x9f\x8c\xb2", 5));
  // A lone encoded surrogate fails even in the game's mode, and the strict fault's text is the one
  // reported.
  EXPECT_EQ(read_nbt_root(nbt::document(nbt::compound({{"a", nbt::text("\xed\xa0\xbc")}})),
                          NbtStrings::Java)
                .error(),
            "invalid string in NBT: invalid utf-8 sequence of 1 bytes from index 0");
}

// Lists or compounds nested inside each other `levels` times below the root.
std::string nested(int levels, bool compounds) {
  // The innermost level is an empty compound; each loop pass wraps it once more.
  nbt::Tag tag = nbt::compound({});
  for (int i = 1; i < levels; ++i) {
    tag = compounds ? nbt::compound({{"n", tag}}) : nbt::list({tag});
  }
  return nbt::document(nbt::compound({{"n", tag}}));
}

TEST(NbtReader, RefusesNestingBeyondTheLimit) {
  const std::string refusal = "NBT nested deeper than 512 levels";
  for (bool compounds : {false, true}) {
    // The root is the first level.
    EXPECT_EQ(read_error(nested(kMaxNbtDepth - 1, compounds)), "(read)");
    EXPECT_EQ(read_error(nested(kMaxNbtDepth, compounds)), refusal);
  }
  // A bomb far deeper than any stack would allow is refused just the same: 100,000 lists of
  // one list each, five bytes apiece.
  std::string bomb = raw({0x0a, 0, 0, 0x09, 0, 1, 'l'});
  for (int i = 0; i < 100000; ++i) bomb += raw({0x09, 0, 0, 0, 1});
  // The depth text, not end-of-data, shows that the refusal comes at depth 513, long before the
  // truncated end and without recursing 100,000 times.
  EXPECT_EQ(read_error(bomb), refusal);
}

TEST(NbtLookups, FirstOfRepeatedNamesAndIntegerConversions) {
  auto root = read_nbt_root(nbt::document(nbt::compound({{"Y", nbt::i8(1)},
                                                         {"Y", nbt::i8(2)},
                                                         {"long", nbt::i64((1LL << 32) + 5)},
                                                         {"short", nbt::i16(-1)},
                                                         {"float", nbt::f32(3.0f)},
                                                         {"name", nbt::text("x")}})));
  ASSERT_TRUE(root) << root.error();
  const NbtValue& c = root->compound;
  // The first "Y" wins over the second.
  EXPECT_EQ(nbt_value_as_int(nbt_compound_get(c, "Y")), 1);
  // The long's low 32 bits are 5.
  EXPECT_EQ(nbt_value_as_int(nbt_compound_get(c, "long")), 5);
  EXPECT_EQ(nbt_value_as_int(nbt_compound_get(c, "short")), -1);
  // Float is not an integer kind and yields none rather than a conversion.
  EXPECT_EQ(nbt_value_as_int(nbt_compound_get(c, "float")), std::nullopt);
  EXPECT_EQ(nbt_value_as_int(nbt_compound_get(c, "name")), std::nullopt);
  EXPECT_EQ(nbt_value_as_str(nbt_compound_get(c, "Y")), nullptr);
  EXPECT_EQ(nbt_compound_get(c, "missing"), nullptr);
  EXPECT_EQ(nbt_compound_get(*nbt_compound_get(c, "name"), "x"), nullptr);  // not a compound
  EXPECT_EQ(nbt_value_as_int(nullptr), std::nullopt);
}

TEST(NbtLookups, StringsOfAListAndPackedWords) {
  NbtList mixed{NbtValue{std::string("a")}, NbtValue{std::int32_t{1}}, NbtValue{std::string("b")}};
  // The Int element is skipped, and the strings keep their order.
  EXPECT_EQ(nbt_list_strings(mixed), (std::vector<std::string>{"a", "b"}));

  NbtByteArray seventeen(17);
  // Byte 7 ends the first big-endian word (1) and byte 8 starts the second (top bit set); byte 16
  // makes no whole word.
  seventeen[7] = 0x01;
  seventeen[8] = 0x80;
  NbtValue bytes{seventeen};
  EXPECT_EQ(read_packed_longs(&bytes), (std::vector<std::uint64_t>{1, 0x8000000000000000}));
  NbtValue longs{NbtLongArray{-1, 3}};
  // -1 converts to all ones.
  EXPECT_EQ(read_packed_longs(&longs), (std::vector<std::uint64_t>{~0ULL, 3}));
  NbtValue ints{NbtIntArray{1, 2}};
  // An IntArray is not a packed kind, so nothing comes back.
  EXPECT_TRUE(read_packed_longs(&ints).empty());
  EXPECT_TRUE(read_packed_longs(nullptr).empty());
}

}  // namespace
}  // namespace brask::worldmap
