/*
 * Tests the mod file inspection through `parse_mod_file` and `parse_embedded_jar` on jars built in
 * memory. They cover the exact disabled suffixes, the reader order and how broken metadata ends
 * the search, the order and skipping of nested jars, the nesting depth limit, and the accepted
 * forms of Jar-in-Jar metadata. Helpers build Fabric jars whose "jars" list names nested entries,
 * and compare results by mod name.
 */
#include "content/mod_metadata/mod_file.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/jar_builder.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace brask::content {
namespace {

using testing::JarBuilder;
using testing::ZipMethod;

// A Fabric jar whose metadata lists `nested` as its jars.
JarBuilder fabric_jar(const std::string& id, const std::vector<std::string>& nested = {}) {
  // Joins the nested names with commas: {"a.jar", "b.jar"} gives
  // {"file":"a.jar"},{"file":"b.jar"}.
  std::string jars;
  for (const auto& name : nested)
    jars += fmt::format("{}{{\"file\":\"{}\"}}", jars.empty() ? "" : ",", name);
  // Braces are doubled because fmt treats single ones as placeholders.
  return std::move(JarBuilder().add(
      "fabric.mod.json",
      fmt::format(R"({{"schemaVersion":1,"id":"{}","version":"1.0","jars":[{}]}})", id, jars)));
}

std::vector<std::string> names(const std::vector<ResolvedMod>& mods) {
  std::vector<std::string> out;
  for (const auto& mod : mods) out.push_back(mod.name);
  return out;
}

TEST(ParseModFile, DisabledByTheFileNameExactly) {
  testing::TempDir dir;
  // Upper case, a missing ".jar" and a trailing extra suffix all show that only the two exact
  // endings count.
  struct Case {
    const char* file;
    bool disabled;
  } cases[] = {{"a.jar", false},          {"a.jar.disabled", true}, {"a.jar.disable", true},
               {"a.jar.DISABLED", false}, {"a.disabled", false},    {"a.jar.disabled.bak", false}};
  // One nested jar makes two records, so each case checks that the flag and path reach the nested
  // record as well as the file's own.
  std::string bytes =
      fabric_jar("a", {"inner.jar"}).add("inner.jar", fabric_jar("b").bytes()).bytes();
  for (const auto& c : cases) {
    testing::write_text(dir / c.file, bytes);
    auto mods = parse_mod_file(dir / c.file);
    ASSERT_TRUE(mods) << c.file;
    ASSERT_EQ(mods->size(), 2u);
    for (const auto& mod : *mods) {
      EXPECT_EQ(mod.disabled, c.disabled) << c.file;
      EXPECT_EQ(mod.path, dir / c.file);
    }
  }
}

TEST(ParseModFile, ReadersRunInOrderAndTheFirstBrokenOneEndsTheSearch) {
  // The smallest metadata each loader family accepts, used to show which reader wins when several
  // are present.
  const std::string fabric = R"({"schemaVersion":1,"id":"fab","version":"1"})";
  const std::string quilt =
      R"({"schema_version":1,"quilt_loader":{"group":"g","id":"qui","version":"1"}})";
  const std::string forge = "[[mods]]\nmodId=\"for\"\n";
  const std::string lite = R"({"name":"lit"})";
  // An empty `error` means success is expected and `names` lists the mods in order.
  struct Case {
    const char* what;
    JarBuilder jar;
    std::vector<std::string> names;
    std::string error;
  } cases[] = {
      {"quilt before fabric",
       JarBuilder().add("fabric.mod.json", fabric).add("quilt.mod.json", quilt),
       {"qui"},
       ""},
      {"fabric before forge",
       JarBuilder().add("META-INF/mods.toml", forge).add("fabric.mod.json", fabric),
       {"fab"},
       ""},
      {"forge before liteloader",
       JarBuilder().add("litemod.json", lite).add("META-INF/mods.toml", forge),
       {"for"},
       ""},
      {"liteloader last", JarBuilder().add("litemod.json", lite), {"lit"}, ""},
      {"quilt not UTF-8 counts as absent",
       JarBuilder().add("quilt.mod.json", "{\"\xff\"}").add("fabric.mod.json", fabric),
       {"fab"},
       ""},
      {"broken quilt hides fabric",
       JarBuilder().add("quilt.mod.json", "{").add("fabric.mod.json", fabric),
       {},
       "quilt.mod.json: EOF while parsing an object at line 1 column 1"},
      {"broken fabric hides forge",
       JarBuilder().add("fabric.mod.json", "[]").add("META-INF/mods.toml", forge),
       {},
       "fabric.mod.json: invalid length 0, expected struct FabricModMetadata with 22 elements at "
       "line 1 column 2"},
      {"no metadata", JarBuilder().add("a.class", "x"), {}, "Not a mod file"},
  };
  // `parse_embedded_jar` runs the readers without a file, so the cases need no temporary
  // directory.
  for (const auto& c : cases) {
    auto archive = ModArchive::open_bytes(c.jar.bytes());
    ASSERT_TRUE(archive);
    auto mods = parse_embedded_jar(*archive);
    if (c.error.empty()) {
      ASSERT_TRUE(mods) << c.what << ": " << mods.error().display();
      EXPECT_EQ(names(*mods), c.names) << c.what;
    } else {
      ASSERT_FALSE(mods) << c.what;
      // Compares the payload when there is one, else the display text, so the "no metadata" case
      // matches "Not a mod file".
      EXPECT_EQ(mods.error().payload.empty() ? mods.error().display() : mods.error().payload,
                c.error)
          << c.what;
    }
  }

  // Plain text and an empty file are no archive and give NotAModFile; only a missing file gives
  // Io.
  testing::TempDir dir;
  testing::write_text(dir / "x.jar", "plain text");
  testing::write_text(dir / "empty.jar", "");
  EXPECT_EQ(parse_mod_file(dir / "x.jar").error(), ContentError::not_a_mod_file());
  EXPECT_EQ(parse_mod_file(dir / "empty.jar").error(), ContentError::not_a_mod_file());
  EXPECT_EQ(parse_mod_file(dir / "missing.jar").error().kind, ContentError::Kind::Io);
}

TEST(ParseModFile, NestedJarsFollowInOrderAndBrokenOnesAreSkipped) {
  testing::TempDir dir;
  std::string inner = fabric_jar("inner").bytes();
  std::string middle = fabric_jar("middle", {"inner.jar"}).add("inner.jar", inner).bytes();
  // Of the five names, "missing.jar" is not in the archive, "broken.jar" has unparseable metadata
  // and "text.jar" is not a zip; all three are skipped. "middle.jar" is stored uncompressed and
  // nests "inner.jar", which shows up right after it.
  auto path =
      fabric_jar("outer", {"middle.jar", "missing.jar", "broken.jar", "text.jar", "other.jar"})
          .add("middle.jar", middle, ZipMethod::Stored)
          .add("broken.jar", JarBuilder().add("fabric.mod.json", "{").bytes())
          .add("text.jar", "not a zip")
          .add("other.jar", fabric_jar("other").bytes())
          .write(dir / "outer.jar");
  auto mods = parse_mod_file(path);
  ASSERT_TRUE(mods) << mods.error().display();
  EXPECT_EQ(names(*mods), (std::vector<std::string>{"outer", "middle", "inner", "other"}));
  for (size_t i = 0; i < mods->size(); ++i) {
    // Only the first record is the file's own; every record carries the outer file's path.
    EXPECT_EQ((*mods)[i].embedded, i > 0);
    EXPECT_EQ((*mods)[i].path, path);
  }
}

// The file plus level1 through level8 make nine records; level9 is expected to be left out, with
// exactly one log record.
TEST(ParseModFile, NestingStopsEightJarsDeep) {
  testing::TempDir dir;
  testing::LogCapture log;
  // level9.jar inside level8.jar ... inside level1.jar inside the file.
  std::string jar = fabric_jar("level9").bytes();
  for (int level = 8; level >= 1; --level) {
    std::string inner = fmt::format("level{}.jar", level + 1);
    jar = fabric_jar(fmt::format("level{}", level), {inner})
              .add(inner, jar, ZipMethod::Stored)
              .bytes();
  }
  auto mods = parse_mod_file(
      fabric_jar("file", {"level1.jar"}).add("level1.jar", jar).write(dir / "deep.jar"));
  ASSERT_TRUE(mods);
  ASSERT_EQ(mods->size(), 9u);
  EXPECT_EQ(mods->back().name, "level8");
  EXPECT_EQ(log.records().size(), 1u);
}

// The outer jar is a Forge jar, so the nested ones come only from META-INF/jarjar/metadata.json.
TEST(ParseModFile, JarInJarMetadataNamesTheNestedJars) {
  const std::string toml = "[[mods]]\nmodId=\"outer\"\n";
  struct Case {
    std::string metadata;
    std::vector<std::string> names;
  } cases[] = {
      {R"({"jars":[{"path":"META-INF/jarjar/a.jar","identifier":{}},{"path":"b.jar"}]})",
       {"outer", "a", "b"}},
      {"\uFEFF\uFEFF{\"jars\":[\n{\"path\":\"b.jar\"}\n]}", {"outer", "b"}},
      {R"([[["b.jar"]]])", {"outer", "b"}},
      {R"({"jars":[{"path":"b.jar"},{"file":"a.jar"}]})", {"outer"}},
      {R"({"jars":[{"path":"b.jar","path":"b.jar"}]})", {"outer"}},
      {R"({"jar":[]})", {"outer"}},
  };
  // The cases show an unknown "identifier" member ignored, two byte order marks and raw line
  // breaks accepted, and the array form [[["b.jar"]]] read by position. An entry lacking "path", a
  // duplicated "path", or no "jars" member leaves only the outer mod.
  for (const auto& c : cases) {
    auto archive = ModArchive::open_bytes(JarBuilder()
                                              .add("META-INF/mods.toml", toml)
                                              .add("META-INF/jarjar/metadata.json", c.metadata)
                                              .add("META-INF/jarjar/a.jar", fabric_jar("a").bytes())
                                              .add("b.jar", fabric_jar("b").bytes())
                                              .bytes());
    auto mods = parse_embedded_jar(*archive);
    ASSERT_TRUE(mods) << c.metadata;
    EXPECT_EQ(names(*mods), c.names) << c.metadata;
  }
}

}  // namespace
}  // namespace brask::content
