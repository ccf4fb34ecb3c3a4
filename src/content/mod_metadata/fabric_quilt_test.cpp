/*
 * Tests the Fabric and Quilt metadata readers on jars built in memory. The tests cover how
 * metadata members map onto ResolvedMod, including fallbacks for missing names, licences, icons
 * and dependencies, and the JSON member order of a full record. They also check the parse-error
 * text, which carries the metadata file name plus the reader's line and column; icon choice by
 * size; dropped raw line breaks; and nested jars marked embedded.
 */
#include <gtest/gtest.h>

#include "content/mod_metadata/fabric_mod.hpp"
#include "content/mod_metadata/mod_icon.hpp"
#include "content/mod_metadata/quilt_mod.hpp"
#include "shared/base64.hpp"
#include "shared/json_write.hpp"
#include "support/jar_builder.hpp"

namespace brask::content {
namespace {

using testing::JarBuilder;

// Runs one of the two readers on an archive opened from the builder's bytes.
ModReadResult read_with(ModReadResult (*reader)(const ModArchive&), const JarBuilder& jar) {
  auto archive = ModArchive::open_bytes(jar.bytes());
  EXPECT_TRUE(archive);
  return reader(*archive);
}

// gtest evaluates the streamed message only when the check fails, so error() is called only on a
// failed read. On failure a default record is returned, and the caller's comparisons then fail.
ResolvedMod one_fabric(const std::string& metadata) {
  auto mods = read_with(read_fabric_mod, JarBuilder().add("fabric.mod.json", metadata));
  EXPECT_TRUE(mods) << metadata << "\n" << mods.error().display();
  return mods ? mods->front() : ResolvedMod{};
}

// `loader` is spliced into the quilt_loader object after its version, and `rest` goes after
// quilt_loader at the top level. The archive holds icon.png with "I" and fabric.png with "F", so
// the icon's data URL shows which file was chosen: "SQ" for icon.png, "Rg" for fabric.png.
ResolvedMod one_quilt(const std::string& loader, const std::string& rest = "") {
  std::string metadata =
      R"({"schema_version":1,"quilt_loader":{"group":"g","id":"q","version":"2")" + loader + "}" +
      rest + "}";
  auto mods = read_with(
      read_quilt_mod,
      JarBuilder().add("quilt.mod.json", metadata).add("icon.png", "I").add("fabric.png", "F"));
  EXPECT_TRUE(mods) << metadata << "\n" << mods.error().display();
  return mods ? mods->front() : ResolvedMod{};
}

// Checks one record against exact JSON text. The raw line break inside the description is dropped,
// so "Fast" plus a newline plus " rendering" becomes "Fast rendering". Of the depends, only
// minecraft, java and fabricloader are kept, and "other" is gone. The license array keeps only its
// string. The "+128" icon wins over "16". path stays empty because the reader is given no file.
TEST(FabricMod, AFullJarGivesItsRecordWithMembersInOrder) {
  std::string png = testing::tiny_png();
  auto mods = read_with(read_fabric_mod, JarBuilder()
                                             .add("fabric.mod.json", R"({
  "schemaVersion": 1, "id": "sodium", "version": "0.5.8", "name": "Sodium",
  "description": "Fast
 rendering", "authors": ["jelly", {"name": "moe", "contact": {"email": "a@b"}}, {"x": 1}, 7],
  "contributors": ["c"], "license": ["LGPL-3.0", 5], "icon": {"16": "small.png", "+128": "big.png", "x": "x.png"},
  "depends": {"minecraft": "~1.20", "fabricloader": [">=0.15", "<1"], "java": 17, "other": "*"},
  "environment": "client", "entrypoints": {"client": ["a.B"]}, "custom": {"k": [1, {"deep": null}]}
})")
                                             .add("small.png", "s")
                                             .add("big.png", png));
  ASSERT_TRUE(mods) << mods.error().display();
  ASSERT_EQ(mods->size(), 1u);
  EXPECT_EQ(shared::to_json(mods->front()).dump(),
            R"({"path":"","name":"Sodium","description":"Fast rendering","version":"0.5.8",)"
            R"("depends":{"minecraft":"~1.20","java":17,"mod_loader":[">=0.15","<1"]},)"
            R"("authors":[{"name":"jelly","contact":null},{"name":"moe","contact":null},)"
            R"({"name":"","contact":null},{"name":"","contact":null}],"license":["LGPL-3.0"],)"
            R"("icon":"data:image/png;base64,)" +
                shared::base64_encode_unpadded(png) +
                R"(","loader":"fabric","disabled":false,"embedded":false,"source":null,)"
                R"("source_id":null,"version_id":null})");
}

// schemaVersion 0 is accepted. The table shows how licence values map: a string gives one text, an
// array keeps only its strings (here none), and an object or null gives no licence.
TEST(FabricMod, NamesLicencesAndIconsFromWhatTheMetadataGives) {
  const std::string head = R"({"schemaVersion":0,"id":"the-id","version":"1")";
  EXPECT_EQ(one_fabric(head + "}").name, "the-id");
  EXPECT_EQ(one_fabric(head + R"(,"name":null})").name, "the-id");
  EXPECT_EQ(one_fabric(head + R"(,"name":""})").name, "");
  EXPECT_FALSE(one_fabric(head + "}").description);

  struct License {
    const char* value;
    std::optional<std::vector<std::string>> texts;
  } licenses[] = {{R"("MIT")", std::vector<std::string>{"MIT"}},
                  {R"([1, true])", std::vector<std::string>{}},
                  {R"({"name":"MIT"})", std::nullopt},
                  {"null", std::nullopt}};
  for (const auto& l : licenses) {
    EXPECT_EQ(one_fabric(head + R"(,"license":)" + l.value + "}").license, l.texts) << l.value;
  }

  EXPECT_FALSE(one_fabric(head + R"(,"icon":{}})").icon);
  EXPECT_FALSE(one_fabric(head + R"(,"icon":"missing.png"})").icon);
}

TEST(FabricMod, ParseErrorsCarryTheFileNameAndTheReadersText) {
  struct Case {
    std::string metadata;
    std::string message;
  } cases[] = {
      {R"({"id":"a","version":"1"})", "missing field `schemaVersion` at line 1 column 24"},
      {R"({"schemaVersion":-1,"id":"a","version":"1"})",
       "invalid value: integer `-1`, expected u8 at line 1 column 19"},
      {R"({"schemaVersion":1.0,"id":"a","version":"1"})",
       "invalid type: floating point `1.0`, expected u8 at line 1 column 20"},
      {R"({"schemaVersion":256,"id":"a","version":"1"})",
       "invalid value: integer `256`, expected u8 at line 1 column 20"},
      {R"({"schemaVersion":1,"id":"a","id":"b","version":"1"})",
       "duplicate field `id` at line 1 column 32"},
      {R"({"schemaVersion":1,"id":"a","version":"1","icon":5})",
       "data did not match any variant of untagged enum ModIcon at line 1 column 50"},
      {R"({"schemaVersion":1,"id":"a","version":"1","icon":{"16":5}})",
       "data did not match any variant of untagged enum ModIcon at line 1 column 57"},
      {"{\"schemaVersion\":1,\n\"id\":\"a\",\n\"version\":1}",
       "invalid type: integer `1`, expected a string at line 1 column 39"},
      {R"({"schemaVersion":1,"id":"a","version":"1","jars":[{"path":"x"}]})",
       "missing field `file` at line 1 column 62"},
  };
  for (const auto& c : cases) {
    auto r = read_with(read_fabric_mod, JarBuilder().add("fabric.mod.json", c.metadata));
    ASSERT_FALSE(r) << c.metadata;
    EXPECT_EQ(r.error().kind, ContentError::Kind::ModParseFailed);
    EXPECT_EQ(r.error().payload, "fabric.mod.json: " + c.message);
  }
}

// Keys are compared as numbers. "+64" counts as 64 and beats "32", and the 20-digit key beats "-1"
// and the empty key. For the equal sizes "8" and "08" the later entry wins. No entries give an
// empty path.
TEST(ModIcon, TheLargestSizeWins) {
  auto sizes = [](std::vector<std::pair<std::string, std::string>> entries) {
    return ModIcon{TextMembers{std::move(entries)}};
  };
  EXPECT_EQ(choose_icon_path(ModIcon{"a.png"}), "a.png");
  EXPECT_EQ(choose_icon_path(sizes({{"16", "s"}, {"128", "l"}, {"x", "x"}})), "l");
  EXPECT_EQ(choose_icon_path(sizes({{"+64", "p"}, {"32", "m"}})), "p");
  EXPECT_EQ(choose_icon_path(sizes({{"-1", "n"}, {"", "e"}, {"99999999999999999999", "o"}})), "o");
  EXPECT_EQ(choose_icon_path(sizes({{"8", "a"}, {"08", "b"}})), "b");
  EXPECT_EQ(choose_icon_path(sizes({})), "");
}

// A bare string dependency and an object without "versions" both mean "*". Of the two java entries
// the later one wins, while 5 and the entry without an id are ignored. A null "versions" gives a
// JSON null. Contributors become authors in file order: zed before amy.
TEST(QuiltMod, DependenciesAuthorsLicencesAndIcons) {
  ResolvedMod bare = one_quilt("");
  EXPECT_EQ(bare.name, "q");
  EXPECT_EQ(bare.version, "2");
  EXPECT_FALSE(bare.description);
  EXPECT_TRUE(bare.authors.empty());
  EXPECT_FALSE(bare.license);
  EXPECT_FALSE(bare.icon);
  EXPECT_EQ(bare.loader, ModFileLoader::Quilt);

  ResolvedMod deps =
      one_quilt(R"(,"depends":["minecraft",{"id":"fabricloader"},{"id":"java","versions":">=8"},)"
                R"({"id":"java","versions":{"any":[">=17"]}},5,{"versions":"x"}])");
  EXPECT_EQ(deps.depends.minecraft, SortedJson("*"));
  EXPECT_EQ(deps.depends.mod_loader, SortedJson("*"));
  EXPECT_EQ(deps.depends.java, SortedJson::parse(R"({"any":[">=17"]})"));
  EXPECT_EQ(one_quilt(R"(,"depends":[{"id":"quilt_loader","versions":null}])").depends.mod_loader,
            SortedJson());

  ResolvedMod meta = one_quilt(
      R"(,"metadata":{"name":"Q","description":"d","contributors":{"zed":"Owner","amy":"Dev"},)"
      R"("license":{"name":"MIT","id":"mit"},"fabric_icon":"fabric.png"})");
  EXPECT_EQ(meta.name, "Q");
  EXPECT_EQ(meta.description, "d");
  ASSERT_EQ(meta.authors.size(), 2u);
  EXPECT_EQ(meta.authors[0].name, "zed");
  EXPECT_EQ(meta.authors[1].name, "amy");
  EXPECT_EQ(meta.license, std::vector<std::string>{"MIT"});
  // fabric_icon is used when "icon" is absent; the next check shows "icon" preferred when both are
  // given.
  EXPECT_EQ(meta.icon, "data:image/png;base64,Rg");
  EXPECT_EQ(one_quilt(R"(,"metadata":{"icon":"icon.png","fabric_icon":"fabric.png"})").icon,
            "data:image/png;base64,SQ");
  // A licence object without a "name" gives no licence, and in an array only the plain strings are
  // kept.
  EXPECT_FALSE(one_quilt(R"(,"metadata":{"license":{"id":"mit"}})").license);
  EXPECT_EQ(one_quilt(R"(,"metadata":{"license":["A",{"name":"B"}]})").license,
            std::vector<std::string>{"A"});
}

TEST(QuiltMod, ParseErrorsAndRawLineBreaks) {
  struct Case {
    std::string metadata;
    std::string message;
  } cases[] = {
      {R"({"schema_version":1,"quilt_loader":{"id":"q","version":"1"}})",
       "missing field `group` at line 1 column 59"},
      {R"({"schema_version":1,"quilt_loader":{"group":"g","id":"q","version":"1",)"
       R"("metadata":{"contributors":{"a":1}}}})",
       "invalid type: integer `1`, expected a string at line 1 column 104"},
      {R"({"quilt_loader":{"group":"g","id":"q","version":"1"}})",
       "missing field `schema_version` at line 1 column 53"},
  };
  for (const auto& c : cases) {
    auto r = read_with(read_quilt_mod, JarBuilder().add("quilt.mod.json", c.metadata));
    ASSERT_FALSE(r) << c.metadata;
    EXPECT_EQ(r.error().kind, ContentError::Kind::ModParseFailed);
    EXPECT_EQ(r.error().payload, "quilt.mod.json: " + c.message);
  }

  // The raw CR and LF inside the string are removed, not replaced with a space.
  ResolvedMod broken_lines = one_quilt(",\"metadata\":{\"name\":\"two\r\nlines\"}");
  EXPECT_EQ(broken_lines.name, "twolines");
}

// The loader section's jars list: the nested Fabric jar becomes a second, embedded record, and the
// name with no entry adds nothing.
TEST(QuiltMod, NestedJarsOfTheLoaderSection) {
  auto mods = read_with(
      read_quilt_mod,
      JarBuilder()
          .add("quilt.mod.json",
               R"({"schema_version":1,"quilt_loader":{"group":"g","id":"q","version":"1",)"
               R"("jars":["META-INF/jars/f.jar","missing.jar"]}})")
          .add("META-INF/jars/f.jar",
               JarBuilder()
                   .add("fabric.mod.json", R"({"schemaVersion":1,"id":"f","version":"1"})")
                   .bytes()));
  ASSERT_TRUE(mods);
  ASSERT_EQ(mods->size(), 2u);
  EXPECT_EQ((*mods)[1].name, "f");
  EXPECT_EQ((*mods)[1].loader, ModFileLoader::Fabric);
  EXPECT_TRUE((*mods)[1].embedded);
}

}  // namespace
}  // namespace brask::content
