/*
 * Tests read_forge_mod against in-memory jars built with JarBuilder. They cover the TOML,
 * mcmod.info and manifest paths, the order in which these are tried, and how their errors surface;
 * one test covers parse_manifest alone. read_forge opens the built bytes as an archive. `names`
 * folds any result into a vector of names or a single "error: ..." line, so a table case can
 * expect either outcome in one comparison.
 */
#include "content/mod_metadata/forge_mod.hpp"

#include <gtest/gtest.h>

#include "content/mod_metadata/jar_manifest.hpp"
#include "content/mod_metadata/mcmod_info.hpp"
#include "support/jar_builder.hpp"

namespace brask::content {
namespace {

using testing::JarBuilder;

ModReadResult read_forge(const JarBuilder& jar) {
  auto archive = ModArchive::open_bytes(jar.bytes());
  EXPECT_TRUE(archive);
  return read_forge_mod(*archive);
}

// An error becomes a one-element vector of "error: " plus its display text, so success and failure
// cases compare the same way.
std::vector<std::string> names(const ModReadResult& mods) {
  std::vector<std::string> out;
  if (!mods) return {"error: " + mods.error().display()};
  for (const auto& mod : *mods) out.push_back(mod.name);
  return out;
}

std::vector<std::string> author_names(const ResolvedMod& mod) {
  std::vector<std::string> out;
  for (const auto& author : mod.authors) out.push_back(author.name);
  return out;
}

const std::string kManifestPath = "META-INF/MANIFEST.MF";

// The first mod shows the fallbacks to file-level values and the dependency resolution; the second
// shows a mod's own values winning.
TEST(ForgeMod, TomlDescriptorsMapEveryModEntry) {
  auto mods = read_forge(JarBuilder()
                             .add("META-INF/mods.toml", R"toml(modLoader = "javafml"
loaderVersion = "[47,)"
license = "All rights reserved"
authors = "Team"
logoFile = "logo.png"

[[mods]]
modId = "first"
version = "${file.jarVersion}"
displayName = "First Mod"
description = '''
Two
lines'''

[[mods]]
modId = "second"
version = "2.0"
authors = "Solo, Duo"
license = "MIT"
logoFile = "missing.png"

[[dependencies.first]]
modId = "minecraft"
versionRange = "[1.20,1.21)"
[[dependencies.first]]
modId = "forge"
versionRange = "[47,)"
[[dependencies.first]]
modId = "minecraft"
versionRange = "[1.20.1]"
[[dependencies.first]]
modId = "forge"
[[dependencies.first]]
modId = "java"
versionRange = "[17,)"
[[dependencies.first]]
modId = "jei"
versionRange = "*"
)toml")
                             .add("logo.png", "L")
                             .add(kManifestPath,
                                  "Manifest-Version: 1.0\r\n"
                                  "Implementation-Version: 1.4.2\r\n"));
  ASSERT_TRUE(mods) << mods.error().display();
  ASSERT_EQ(mods->size(), 2u);
  const ResolvedMod& first = (*mods)[0];
  EXPECT_EQ(first.name, "First Mod");
  EXPECT_EQ(first.description, "Two\nlines");
  // "${file.jarVersion}" is filled from the manifest's Implementation-Version, 1.4.2.
  EXPECT_EQ(first.version, "1.4.2");
  // Authors, license and logo come from the file level, since the first mod sets none of its own.
  EXPECT_EQ(author_names(first), std::vector<std::string>{"Team"});
  EXPECT_EQ(first.license, std::vector<std::string>{"All rights reserved"});
  // The single byte "L" of logo.png encodes as base64 "TA".
  EXPECT_EQ(first.icon, "data:image/png;base64,TA");
  // The later minecraft table, "[1.20.1]", replaces "[1.20,1.21)".
  EXPECT_EQ(first.depends.minecraft, SortedJson("[1.20.1]"));
  // The second forge table has no versionRange, so it clears the "[47,)" of the first; the jei
  // table is ignored.
  EXPECT_FALSE(first.depends.mod_loader);
  EXPECT_EQ(first.depends.java, SortedJson("[17,)"));
  // Only mods.toml is present, so the loader is Forge.
  EXPECT_EQ(first.loader, ModFileLoader::Forge);

  const ResolvedMod& second = (*mods)[1];
  // Without displayName, the modId is the name.
  EXPECT_EQ(second.name, "second");
  EXPECT_FALSE(second.description);
  // The mod's own authors win over "Team" and are not split at the comma.
  EXPECT_EQ(author_names(second), std::vector<std::string>{"Solo, Duo"});
  EXPECT_EQ(second.license, std::vector<std::string>{"MIT"});
  // missing.png is not in the jar, so there is no icon.
  EXPECT_FALSE(second.icon);
  // There are no dependencies.second tables, so every range is empty.
  EXPECT_EQ(second.depends, ResolvedDepends{});
}

TEST(ForgeMod, NeoForgeDescriptorWinsAndTheJarVersionComesFromTheManifest) {
  auto both = read_forge(JarBuilder()
                             .add("META-INF/neoforge.mods.toml", "[[mods]]\nmodId = \"neo\"\n")
                             .add("META-INF/mods.toml", "[[mods]]\nmodId = \"old\"\n"));
  // With both descriptors present, only the NeoForge one is read.
  ASSERT_EQ(names(both), std::vector<std::string>{"neo"});
  EXPECT_EQ(both->front().loader, ModFileLoader::Neoforge);

  // Replacement needs the exact placeholder and an Implementation-Version header;
  // Specification-Version does not count, and a leading space defeats the match.
  struct Case {
    const char* version;
    const char* manifest;
    const char* expected;
  } cases[] = {
      {"${file.jarVersion}", "Implementation-Version: 1.4.2\n", "1.4.2"},
      {"${file.jarVersion}", "Specification-Version: 9\n", "${file.jarVersion}"},
      {" ${file.jarVersion}", "Implementation-Version: 1.4.2\n", " ${file.jarVersion}"},
      {"3.0", "Implementation-Version: 1.4.2\n", "3.0"},
  };
  for (const auto& c : cases) {
    auto mods = read_forge(
        JarBuilder()
            .add("META-INF/mods.toml",
                 std::string("[[mods]]\nmodId = \"m\"\nversion = \"") + c.version + "\"\n")
            .add(kManifestPath, c.manifest));
    ASSERT_TRUE(mods) << c.version;
    EXPECT_EQ(mods->front().version, c.expected) << c.version << " / " << c.manifest;
  }
}

TEST(ForgeMod, ABrokenTomlDescriptorEndsTheReadAnEmptyOneFallsThrough) {
  const std::string info = R"([{"modid":"info","name":"From Info"}])";
  // "mods = []" falls through to mcmod.info.
  EXPECT_EQ(names(read_forge(JarBuilder()
                                 .add("META-INF/mods.toml", "modLoader = \"javafml\"\nmods = []\n")
                                 .add("mcmod.info", info))),
            std::vector<std::string>{"From Info"});
  // A descriptor with no mods key also falls through.
  EXPECT_EQ(names(read_forge(JarBuilder()
                                 .add("META-INF/mods.toml", "modLoader = \"javafml\"\n")
                                 .add("mcmod.info", info))),
            std::vector<std::string>{"From Info"});

  // Each broken descriptor ends the read even though mcmod.info is valid; the payload starts with
  // the entry's own name.
  struct Case {
    std::string entry;
    std::string text;
    std::string payload;
  } cases[] = {
      {"META-INF/mods.toml", "[[mods]\nmodId = 1",
       "META-INF/mods.toml: Failed to parse mod metadata: mods.toml: TOML parse error at line 1, "
       "column 7: expected `]]` to close the header"},
      {"META-INF/neoforge.mods.toml", "[[mods]]\nauthors = [\"a\", \"b\"]\n",
       "META-INF/neoforge.mods.toml: Failed to parse mod metadata: mods.toml: invalid type: "
       "sequence, expected a string"},
      {"META-INF/mods.toml", "dependencies = 5\n[[mods]]\nmodId = \"m\"\n",
       "META-INF/mods.toml: Failed to parse mod metadata: mods.toml: invalid type: integer `5`, "
       "expected a map"},
  };
  for (const auto& c : cases) {
    auto r = read_forge(JarBuilder().add(c.entry, c.text).add("mcmod.info", info));
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().kind, ContentError::Kind::ModParseFailed);
    EXPECT_EQ(r.error().payload, c.payload);
  }
  // The descriptor is TOML 1.1 and may start with byte-order marks.
  EXPECT_EQ(names(read_forge(JarBuilder().add(
                "META-INF/mods.toml",
                "\uFEFF\uFEFF[[mods]]\nmodId = \"m\"\ndisplayName = \"\\x41\"\n[[dependencies.m]]\n"
                "modId = \"minecraft\"\nversionRange = \"[1.20,)\"\n"))),
            std::vector<std::string>{"A"});
}

TEST(ForgeMod, McmodInfoInItsShapes) {
  std::string other_members;  // the 17 members after modid and name
  // With modid and name, 19 values make an entry array as long as the member list.
  for (int i = 0; i < 17; ++i) other_members += ",null";
  // An empty mcmod.info moves on to neimod.info, whose doubled raw line break is mended. An object
  // with "modId" but no "modid" is malformed and stops the read before neimod.info. "modid" and
  // its alias "modId" in one entry clash as a duplicate. mcmod.info is read without mending, so a
  // raw line break inside a string fails. Entries under other paths such as "./mcmod.info" are not
  // found.
  struct Case {
    std::string what;
    JarBuilder jar;
    std::vector<std::string> names;
  } cases[] = {
      {"array",
       JarBuilder().add("mcmod.info", R"([{"modid":"a"},{"name":"B","modid":"b"}])"),
       {"a", "B"}},
      {"mod list",
       JarBuilder().add("mcmod.info", R"({"modListVersion":2,"modList":[{"modid":"a"}]})"),
       {"a"}},
      {"one object", JarBuilder().add("mcmod.info", R"({"modid":"a","name":"A"})"), {"A"}},
      {"empty list moves on",
       JarBuilder()
           .add("mcmod.info", "[]")
           .add("neimod.info", "[{\"modid\":\"nei\",\"description\":\"a\n\nb\nc\"}]"),
       {"nei"}},
      {"a broken first file ends the read",
       JarBuilder()
           .add("mcmod.info", R"({"modId":"a"})")
           .add("neimod.info", R"([{"modid":"nei"}])"),
       {"error: Failed to parse mod metadata: malformed mcmod.info"}},
      {"duplicate under a second name",
       JarBuilder().add("mcmod.info", R"([{"modid":"a","modId":"b"}])"),
       {"error: duplicate field `modid`"}},
      {"authors not texts",
       JarBuilder().add("mcmod.info", R"([{"modid":"a","authors":["x",1]}])"),
       {"error: invalid type: integer `1`, expected a string"}},
      {"broken text",
       JarBuilder().add("mcmod.info", "[\n{\"modid\":\"a\"\n"),
       {"error: EOF while parsing an object at line 3 column 0"}},
      {"raw line breaks break mcmod.info",
       JarBuilder().add("mcmod.info", "[{\"modid\":\"a\nb\"}]"),
       {"error: control character (\\u0000-\\u001F) found while parsing a string at line 2 "
        "column 0"}},
      {"entries as arrays of all their members",
       JarBuilder().add("mcmod.info", R"([["a","Named")" + other_members + "]]"),
       {"Named"}},
      {"entries as shorter arrays",
       JarBuilder().add("mcmod.info", R"([["a","Named"]])"),
       {"error: invalid length 2, expected struct ForgeModMcmodInfo with 19 elements"}},
      {"exact names only",
       JarBuilder()
           .add("./mcmod.info", R"([{"modid":"a"}])")
           .add("META-INF\\mods.toml", "[[mods]]\nmodId=\"m\"\n"),
       {"error: Not a mod file"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(names(read_forge(c.jar)), c.names) << c.what;
  }

  // All three author sources add up, the placeholder version is not filled on this path, and
  // "updateURL" and "parrent" are read as aliases.
  auto mods = read_forge(
      JarBuilder()
          .add("mcmod.info", R"([{"modid":"m","authorList":["A"],"authors":["B"],"author":"C",)"
                             R"("mcversion":"1.7.10","version":"${file.jarVersion}",)"
                             R"("logoFile":"logo.png","updateURL":"u","parrent":"p"}])")
          .add("logo.png", "L")
          .add(kManifestPath, "Implementation-Version: 9\n"));
  ASSERT_TRUE(mods) << mods.error().display();
  const ResolvedMod& mod = mods->front();
  EXPECT_EQ(author_names(mod), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(mod.depends.minecraft, SortedJson("1.7.10"));
  EXPECT_EQ(mod.version, "${file.jarVersion}");
  EXPECT_EQ(mod.icon, "data:image/png;base64,TA");
  // mcmod.info has no license member.
  EXPECT_FALSE(mod.license);
  EXPECT_EQ(mod.loader, ModFileLoader::Forge);

  // A wrongly typed modid gives a JSONParse error, not ModParseFailed.
  auto broken = read_forge(JarBuilder().add("mcmod.info", "[{\"modid\":5}]"));
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().to_record().dump(),
            R"({"kind":"JSONParse","message":"invalid type: integer `5`, expected a string"})");
}

TEST(ForgeMod, ManifestFallbackForTweakersAndCorePlugins) {
  // An empty `name` means the case expects NotAModFile. "foo" continued by " bar" joins to
  // "foobar". TweakName wins over FMLCorePlugin. A manifest with only standard headers, or none,
  // is no mod. The meta file supplies name, version and the string authors.
  struct Case {
    std::string manifest;
    std::string name;  // empty: no mod
    std::string version = {};
    std::vector<std::string> authors = {};
  } cases[] = {
      {"FMLCorePlugin: com.example.FooPlugin\n", "Foo"},
      {"FMLCorePlugin: com.example.loader.CorePlugin\n", "Core"},
      {"FMLCorePlugin: com.example.FooPluginPlugin.class.class\n", "Foo"},
      {"FMLCorePlugin: Bare\n", "Bare"},
      {"FMLCorePlugin: com.example.Plugin\n", ""},
      {"TweakName: foo\n bar\nTweakVersion: 2\nTweakAuthor: a, ,b,\n",
       "foobar",
       "2",
       {"a", "", "b", ""}},
      {"TweakName: T\nFMLCorePlugin: com.example.FooPlugin\n", "T"},
      {"Manifest-Version: 1.0\nMain-Class: a.B\n", ""},
      {"", ""},
      {"TweakClass: a.B\nTweakMetaFile: tweak.json\n", "Meta", "3", {"x", "z"}},
  };
  for (const auto& c : cases) {
    // tweak.json, with a leading byte-order mark, is in every jar but is read only where
    // TweakMetaFile names it.
    auto mods = read_forge(JarBuilder()
                               .add(kManifestPath, c.manifest)
                               .add("META-INF/tweak.json",
                                    "\uFEFF{\"id\":\"meta\",\"name\":\"Meta\",\"version\":\"3\","
                                    "\"authors\":[\"x\",1,\"z\"]}"));
    if (c.name.empty()) {
      EXPECT_EQ(names(mods), std::vector<std::string>{"error: Not a mod file"}) << c.manifest;
      continue;
    }
    ASSERT_TRUE(mods) << c.manifest;
    ASSERT_EQ(mods->size(), 1u);
    EXPECT_EQ(mods->front().name, c.name) << c.manifest;
    // Without a TweakVersion the version is empty, compared here as "".
    EXPECT_EQ(mods->front().version.value_or(""), c.version) << c.manifest;
    EXPECT_EQ(author_names(mods->front()), c.authors) << c.manifest;
    EXPECT_EQ(mods->front().loader, ModFileLoader::Forge);
  }
}

TEST(JarManifest, HeadersContinuationsAndTrimming) {
  using Headers = std::map<std::string, std::string>;
  // Continuations drop exactly one leading space, so "  baz" adds " baz". An orphan continuation,
  // a line without a colon and an empty name are skipped along with their continuations. Names are
  // trimmed and case-sensitive, the value starts after the first colon, and a repeated name keeps
  // its last value.
  struct Case {
    std::string text;
    Headers headers;
  } cases[] = {
      {"A: 1\r\nB:2 \r\n", {{"A", "1"}, {"B", "2"}}},
      {"Name: foo\n bar\n  baz\n", {{"Name", "foobar baz"}}},
      {" orphan\nNo colon here\n continued\nX: y\n", {{"X", "y"}}},
      {": empty name\n more\nA: 1\nA: 2\n", {{"A", "2"}}},
      {"Padded  :  v : w  \n  indented\n", {{"Padded", "v : w   indented"}}},
      {"a: 1\nA: 2", {{"a", "1"}, {"A", "2"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_manifest(c.text), c.headers) << c.text;
}

}  // namespace
}  // namespace brask::content
