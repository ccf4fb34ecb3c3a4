/*
 * Tests read_liteloader_mod on jars holding only litemod.json. They cover the version built from
 * mcversion and revision when no version is given, the mapping of the other members, and which
 * inputs fail.
 */
#include "content/mod_metadata/liteloader_mod.hpp"

#include <gtest/gtest.h>

#include "support/jar_builder.hpp"

namespace brask::content {
namespace {

ModReadResult read_litemod(const std::string& metadata) {
  auto archive =
      ModArchive::open_bytes(testing::JarBuilder().add("litemod.json", metadata).bytes());
  EXPECT_TRUE(archive);
  return read_liteloader_mod(*archive);
}

// A revision counts only as a non-negative whole JSON number up to 18446744073709551615; an
// explicit version wins over both members.
TEST(LiteLoaderMod, VersionFromTheGameVersionAndRevisionWhenNoneIsGiven) {
  struct Case {
    std::string members;
    std::string version;
  } cases[] = {
      {R"("mcversion":"1.12.2","revision":5)", "1.12.2:5"},
      {"", ":0"},
      {R"("mcversion":"1.12.2","revision":"5")", "1.12.2:0"},
      {R"("revision":5.0)", ":0"},
      {R"("revision":-5)", ":0"},
      {R"("revision":18446744073709551615)", ":18446744073709551615"},
      {R"("mcversion":"1.12.2","revision":5,"version":"2.0")", "2.0"},
  };
  for (const auto& c : cases) {
    auto mods =
        read_litemod(R"({"name":"Lite")" + (c.members.empty() ? "" : "," + c.members) + "}");
    ASSERT_TRUE(mods) << c.members << ": " << mods.error().display();
    EXPECT_EQ(mods->front().version, c.version) << c.members;
  }
}

TEST(LiteLoaderMod, RecordFromTheMetadata) {
  auto mods =
      read_litemod(R"({"name":"Lite","mcversion":"1.12.2","author":"A, B","description":"d",)"
                   R"("dependsOn":["x"],"classTransformerClasses":[],"unknown":{"k":1}})");
  // Unknown members such as "unknown" are ignored.
  ASSERT_TRUE(mods);
  ASSERT_EQ(mods->size(), 1u);
  const ResolvedMod& mod = mods->front();
  EXPECT_EQ(mod.name, "Lite");
  EXPECT_EQ(mod.description, "d");
  EXPECT_EQ(mod.depends.minecraft, SortedJson("1.12.2"));
  EXPECT_FALSE(mod.depends.java);
  EXPECT_FALSE(mod.depends.mod_loader);
  ASSERT_EQ(mod.authors.size(), 1u);
  EXPECT_EQ(mod.authors[0].name, "A, B");
  EXPECT_FALSE(mod.license);
  EXPECT_FALSE(mod.icon);
  EXPECT_EQ(mod.loader, ModFileLoader::Liteloader);
  EXPECT_TRUE(read_litemod(R"({"name":"Lite"})")->front().authors.empty());

  // A missing name, a repeated name, a dependsOn that is not an array and truncated JSON each fail
  // with ModParseFailed, prefixed by the entry name.
  for (const char* broken : {R"({"mcversion":"1.12.2"})", R"({"name":"a","name":"b"})",
                             R"({"name":"a","dependsOn":"x"})", "{"}) {
    auto r = read_litemod(broken);
    ASSERT_FALSE(r) << broken;
    EXPECT_EQ(r.error().kind, ContentError::Kind::ModParseFailed);
    EXPECT_TRUE(r.error().payload.starts_with("litemod.json: ")) << r.error().payload;
  }
  // A jar without litemod.json is not a mod file.
  auto archive = ModArchive::open_bytes(testing::JarBuilder().add("other.json", "{}").bytes());
  EXPECT_EQ(read_liteloader_mod(*archive).error(), ContentError::not_a_mod_file());
}

}  // namespace
}  // namespace brask::content
