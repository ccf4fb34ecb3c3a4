/*
 * Tests the JSON form of `ResolvedMod` and the helpers beside it. A full record must write its
 * fourteen keys in declaration order and read back equal. A bare record must write nulls, an empty
 * list and default flags. Each reader fault must be named with its position. The digest, cache
 * folder and clock helpers must give their expected results.
 */
#include "content/resolved_mod.hpp"

#include <gtest/gtest.h>

#include "shared/json_write.hpp"
#include "shared/strict_json.hpp"
#include "support/temp_dir.hpp"

namespace brask::content {
namespace {

// Every member holds a non-default value, so any key dropped or misread on the round trip changes
// the final comparison.
ResolvedMod full_record() {
  ResolvedMod mod;
  mod.path = "/data/instances/a/mods/sodium.jar";
  mod.name = "Sodium";
  mod.description = "Fast";
  mod.version = "0.5.8";
  // The three requirements use a text, a number and an array, to show each kind is stored
  // unchanged.
  mod.depends.minecraft = SortedJson(">=1.20");
  mod.depends.java = SortedJson(17);
  mod.depends.mod_loader = SortedJson::array({">=0.15", "<1"});
  mod.authors = {{"jelly", std::map<std::string, std::string>{{"homepage", "https://x"}}},
                 {"other", std::nullopt}};
  mod.license = std::vector<std::string>{"LGPL-3.0", "MIT"};
  mod.icon = "data:image/png;base64,AAA";
  mod.loader = ModFileLoader::Fabric;
  mod.disabled = true;
  mod.embedded = true;
  mod.source = ContentPlatform::Modrinth;
  mod.source_id = "AANobbMI";
  mod.version_id = "v1";
  return mod;
}

TEST(ResolvedMod, WritesItsFourteenKeysInOrderAndReadsBackTheSameRecord) {
  auto written = resolved_mods_to_json({full_record()});
  ASSERT_TRUE(written);
  EXPECT_EQ((*written)[0].dump(),
            R"({"path":"/data/instances/a/mods/sodium.jar","name":"Sodium","description":"Fast",)"
            R"("version":"0.5.8","depends":{"minecraft":">=1.20","java":17,)"
            R"("mod_loader":[">=0.15","<1"]},"authors":[{"name":"jelly","contact":)"
            R"({"homepage":"https://x"}},{"name":"other","contact":null}],)"
            R"("license":["LGPL-3.0","MIT"],"icon":"data:image/png;base64,AAA","loader":"fabric",)"
            R"("disabled":true,"embedded":true,"source":"modrinth","source_id":"AANobbMI",)"
            R"("version_id":"v1"})");
  // Reading the written text back must give a record equal to the original, member by member.
  auto read = shared::read_json_text<ResolvedMod>((*written)[0].dump());
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(*read, full_record());

  // Only path and name are set: optional members write null, authors an empty array, the loader
  // "unknown" and both flags false.
  ResolvedMod bare;
  bare.path = "a.jar";
  bare.name = "A";
  EXPECT_EQ(shared::to_json(bare).dump(),
            R"({"path":"a.jar","name":"A","description":null,"version":null,)"
            R"("depends":{"minecraft":null,"java":null,"mod_loader":null},"authors":[],)"
            R"("license":null,"icon":null,"loader":"unknown","disabled":false,"embedded":false,)"
            R"("source":null,"source_id":null,"version_id":null})");

  ResolvedMod bad_path = bare;
  // The byte 0xff never occurs in valid UTF-8, so this second record makes the whole call fail
  // even though the first one is fine.
  bad_path.path = std::string("mods/\xff.jar");
  EXPECT_EQ(resolved_mods_to_json({bare, bad_path}).error(),
            "path contains invalid UTF-8 characters");
}

TEST(ResolvedMod, ReaderDefaultsAndFaults) {
  // Holds just the members the reader requires; the lean read shows the optional members and
  // `embedded` may be left out and that an unknown key is ignored.
  const std::string base =
      R"("path":"a.jar","name":"A","depends":{},"authors":[],"loader":"forge","disabled":false)";
  auto lean = shared::read_json_text<ResolvedMod>("{" + base + R"(,"other":[1]})");
  ASSERT_TRUE(lean) << lean.error().text();
  EXPECT_FALSE(lean->embedded);
  EXPECT_FALSE(lean->source);
  EXPECT_EQ(lean->loader, ModFileLoader::Forge);

  // Each case drops a required key, repeats one, misspells an enum value or gives the wrong JSON
  // kind; the message must name the field or variant and the line and column where the reader
  // noticed.
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {R"({"name":"A","depends":{},"authors":[],"loader":"forge","disabled":false})",
       "missing field `path` at line 1 column 72"},
      {R"({"path":"a","name":"A","authors":[],"loader":"forge","disabled":false})",
       "missing field `depends` at line 1 column 70"},
      {R"({"path":"a","name":"A","depends":{},"authors":[],"disabled":false})",
       "missing field `loader` at line 1 column 66"},
      {"{" + base + R"(,"name":"B"})", "duplicate field `name` at line 1 column 93"},
      {"{" + base + R"(,"source":"Modrinth"})",
       "unknown variant `Modrinth`, expected `modrinth` or `curseforge` at line 1 column 106"},
      {R"({"path":"a","name":"A","depends":{},"authors":[{}],"loader":"forge","disabled":false})",
       "missing field `name` at line 1 column 49"},
      {R"({"path":"a","name":"A","depends":[1],"authors":[],"loader":"forge","disabled":false})",
       "invalid length 1, expected struct ResolvedDepends with 3 elements at line 1 column 36"},
  };
  for (const auto& c : cases) {
    auto r = shared::read_json_text<ResolvedMod>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().text(), c.error) << c.text;
  }

  // Loader texts are case-sensitive too; only the start of the message is checked, not how the
  // list ends.
  auto wrong_case = shared::read_json_text<ResolvedMod>(
      R"({"path":"a","name":"A","depends":{},"authors":[],"loader":"LiteLoader","disabled":false})");
  ASSERT_FALSE(wrong_case);
  EXPECT_TRUE(
      wrong_case.error().message.starts_with("unknown variant `LiteLoader`, expected one of "
                                             "`forge`, `neoforge`, `fabric`, `quilt`, "
                                             "`liteloader`, `unknown`"));

  // Kind errors are reported both for a member and for a whole document of the wrong kind.
  auto entry = shared::read_json_text<LocalCacheEntry>(R"({"mods":5})");
  EXPECT_EQ(entry.error().text(),
            "invalid type: integer `5`, expected a sequence at line 1 column 9");
  EXPECT_EQ(shared::read_json_text<LocalCacheEntry>("7").error().text(),
            "invalid type: integer `7`, expected struct LocalCacheEntry at line 1 column 1");
}

TEST(ResolvedMod, FileDigestCacheFolderAndClock) {
  testing::TempDir dir;
  testing::write_text(dir / "empty", "");
  // The empty file must hash to the SHA-512 digest of zero bytes, written as 128 lower-case
  // hexadecimal digits.
  EXPECT_EQ(hash_file_sha512(dir / "empty"),
            "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
            "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e");
  // A missing file is an error, not an empty digest.
  EXPECT_FALSE(hash_file_sha512(dir / "missing"));

  folder::DataLocation location;
  location.cache = "/home/u/.brask/cache";
  // The folder is the given cache directory with "mods" appended.
  EXPECT_EQ(mod_cache_dir(location), std::filesystem::path("/home/u/.brask/cache/mods"));
  // Only a lower bound: the clock must read well past the epoch in whole seconds.
  EXPECT_GT(unix_time_now(), 1'700'000'000u);
}

}  // namespace
}  // namespace brask::content
