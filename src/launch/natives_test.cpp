/*
 * Drives extract_natives over libraries in a temporary game folder. Ordinary jars become the class
 * path, and natives jars built with JarBuilder are unpacked into the version's natives folder. The
 * tests check which entries are written, skipped or end their jar, which Warn lines appear, and
 * how a second launch over the same folder behaves.
 */
#include "launch/natives.hpp"

#include <gtest/gtest.h>

#include "support/jar_builder.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace brask::launch {
namespace {

namespace fs = std::filesystem;
using testing::JarBuilder;
using testing::JarEntry;
using testing::read_text;
using testing::ZipMethod;

// A resolved library with only its path, relative to the libraries folder, and its natives flag
// set.
version::ResolvedLibrary library(std::string path, bool natives = false) {
  version::ResolvedLibrary out;
  out.path = std::move(path);
  out.natives = natives;
  return out;
}

class Natives : public ::testing::Test {
 protected:
  // Writes the built jar at that path below the libraries folder, creating its folders first, and
  // returns the written file's path.
  fs::path put_jar(const std::string& path, const JarBuilder& jar) {
    fs::path file = dirs_.libraries / path;
    fs::create_directories(file.parent_path());
    return jar.write(file);
  }
  // Every test extracts for version "1.7.10", so the natives land in natives_.
  std::expected<std::vector<std::string>, LaunchError> extract(
      std::vector<version::ResolvedLibrary> libraries, const NativesLimits& limits = {}) {
    return extract_natives(libraries, dirs_, "1.7.10", limits);
  }

  testing::TempDir dir_;
  version::GameDirs dirs_ = version::GameDirs::under(dir_.path());
  // The folder these tests expect natives_dir to give for that version.
  fs::path natives_ = dirs_.versions / "1.7.10" / "brask-natives";
};

TEST_F(Natives, OrdinaryLibrariesMakeTheClassPathAndNativesAreUnpacked) {
  auto only = extract({library("a/a.jar"), library("b/b.jar")});
  ASSERT_TRUE(only);
  EXPECT_EQ(*only, (std::vector<std::string>{(dirs_.libraries / "a/a.jar").string(),
                                             (dirs_.libraries / "b/b.jar").string()}));
  // Without a natives jar the natives folder is not even created.
  EXPECT_FALSE(fs::exists(natives_));

  JarEntry link{"liblwjgl64.so", "liblwjgl.so", ZipMethod::Stored};
  // 0120000 is the POSIX file type of a symbolic link, so this entry unpacks as a link to
  // liblwjgl.so.
  link.unix_mode = 0120777;
  // The trailing slash makes META-INF a folder entry, and the backslash name below unpacks as
  // sub/libopenal.so.
  put_jar("lwjgl/natives.jar", JarBuilder()
                                   .add("META-INF/", "", ZipMethod::Stored)
                                   .add("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n")
                                   .add("liblwjgl.so", "ELF one")
                                   .add(link)
                                   .add("sub\\libopenal.so", "ELF two"));
  testing::LogCapture log;
  // The missing jar is skipped without a warning and adds no class-path entry, so only a.jar and
  // b.jar remain.
  auto classpath = extract({library("a/a.jar"), library("lwjgl/natives.jar", true),
                            library("missing/natives.jar", true), library("b/b.jar")});
  ASSERT_TRUE(classpath) << classpath.error().display();
  EXPECT_EQ(classpath->size(), 2u);
  EXPECT_EQ(read_text(natives_ / "META-INF" / "MANIFEST.MF"), "Manifest-Version: 1.0\r\n");
  EXPECT_EQ(read_text(natives_ / "liblwjgl.so"), "ELF one");
  EXPECT_EQ(fs::read_symlink(natives_ / "liblwjgl64.so"), "liblwjgl.so");
  EXPECT_EQ(read_text(natives_ / "sub" / "libopenal.so"), "ELF two");
  auto jar = (dirs_.libraries / "lwjgl/natives.jar").string();
  EXPECT_EQ(log.count(log::Level::Info, "launch::arguments",
                      "Unzip native library \"" + jar + "\" to \"" + natives_.string() + "\""),
            1u);
  // Neither the missing jar nor the link raises a Warn.
  for (const auto& r : log.records()) EXPECT_LT(r.level, log::Level::Warn) << r.message;

  // The next launch unpacks again over what is there, and leaves what no jar holds.
  testing::write_text(natives_ / "liblwjgl.so", "edited");
  testing::write_text(natives_ / "stale.so", "old");
  // The edited file is replaced from the jar, while stale.so, which no jar holds, stays.
  ASSERT_TRUE(extract({library("lwjgl/natives.jar", true)}));
  EXPECT_EQ(read_text(natives_ / "liblwjgl.so"), "ELF one");
  EXPECT_TRUE(fs::exists(natives_ / "stale.so"));
}

// Links that loop lead nowhere, so nothing can be reached through them: they are unpacked as
// the jar holds them, again at the next launch, and the rest of the jar with them.
TEST_F(Natives, LinksThatLoopAreUnpackedAsTheJarHoldsThem) {
  JarBuilder jar;
  // " o" points at itself, and a.so and b.so point at each other, so none of them resolves.
  for (auto [name, target] : {std::pair{" o", " o"}, {"a.so", "b.so"}, {"b.so", "a.so"}}) {
    JarEntry link{name, target, ZipMethod::Stored};
    link.unix_mode = 0120777;
    jar.add(link);
  }
  put_jar("loop/natives.jar", jar.add("liblwjgl.so", "ELF"));
  // The second pass runs over the links the first one left, which resolve nowhere, and must still
  // succeed.
  for (int launch = 0; launch < 2; ++launch) {
    auto result = extract({library("loop/natives.jar", true)});
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(fs::read_symlink(natives_ / " o"), " o");
    EXPECT_EQ(fs::read_symlink(natives_ / "a.so"), "b.so");
    EXPECT_EQ(fs::read_symlink(natives_ / "b.so"), "a.so");
    EXPECT_EQ(read_text(natives_ / "liblwjgl.so"), "ELF");
  }
  // Three links and liblwjgl.so are all there is, so no temporary file was left beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator(natives_), fs::directory_iterator()), 4);
}

// A name the system cannot hold (a part over 255 bytes, or the whole path over 4096) cannot be
// written: it ends its jar with a warning at the first launch and at every one after it.
TEST_F(Natives, ANameTooLongForTheSystemEndsTheJarWithAWarningAtEveryLaunch) {
  std::string deep;
  // Twenty parts of 250 bytes, each with a slash, make 5020 bytes: past the whole-path limit,
  // though no single part is too long.
  for (int i = 0; i < 20; ++i) deep += std::string(250, 'd') + "/";
  for (const auto& name : {"a/" + std::string(300, 'n') + "/b.so", deep + "c.so"}) {
    // Each name starts from an empty natives folder.
    fs::remove_all(natives_);
    put_jar("long/natives.jar", JarBuilder().add("liblwjgl.so", "ELF").add(name, "x"));
    for (int launch = 0; launch < 2; ++launch) {
      testing::LogCapture log;
      auto result = extract({library("long/natives.jar", true)});
      ASSERT_TRUE(result) << result.error().display();
      // liblwjgl.so comes first in the jar, so it is written before the long name stops the jar;
      // the one Warn is that stop.
      EXPECT_EQ(read_text(natives_ / "liblwjgl.so"), "ELF");
      auto records = log.records();
      EXPECT_EQ(std::count_if(records.begin(), records.end(),
                              [](const auto& r) { return r.level == log::Level::Warn; }),
                1)
          << launch;
    }
  }
}

// An entry that would land outside the natives folder is left out with a Warn; the rest of the
// jar is unpacked and the launch goes on.
TEST_F(Natives, EntriesLeavingTheFolderAreSkippedWithAWarningAndNothingIsWrittenOutside) {
  JarEntry climbing_link{"escape.so", "../../../outside", ZipMethod::Stored};
  climbing_link.unix_mode = 0120777;
  JarEntry absolute_link{"absolute.so", "/etc/passwd", ZipMethod::Stored};
  absolute_link.unix_mode = 0120777;
  struct Case {
    std::string label;
    JarBuilder jar;
    std::string skipped;
  } cases[] = {
      {"parent", JarBuilder().add("../evil", "evil"), "../evil"},
      {"deep parent", JarBuilder().add("a/../../evil", "evil"), "a/../../evil"},
      {"absolute", JarBuilder().add("/tmp/evil", "evil"), "/tmp/evil"},
      {"backslash parent", JarBuilder().add("..\\evil", "evil"), "..\\evil"},
      {"climbing link", JarBuilder().add(climbing_link), "escape.so"},
      {"absolute link", JarBuilder().add(absolute_link), "absolute.so"},
  };
  for (auto& c : cases) {
    // Each case starts without a versions folder.
    fs::remove_all(dir_.path() / "versions");
    // The case's jar is copied and gets ok.so appended, to show that the rest of the jar still
    // unpacks after the skip.
    put_jar("evil/natives.jar", JarBuilder(c.jar).add("ok.so", "ok"));
    testing::LogCapture log;
    auto result = extract({library("evil/natives.jar", true)});
    ASSERT_TRUE(result) << c.label << ": " << result.error().display();
    EXPECT_EQ(read_text(natives_ / "ok.so"), "ok") << c.label;
    // symlink_status is used so that a dangling link left behind would still be seen.
    EXPECT_FALSE(fs::exists(fs::symlink_status(natives_ / c.skipped))) << c.label;
    // These are where the escapes would land: "../evil" and "a/../../evil" both resolve to
    // versions/1.7.10/evil, and "../../../outside" from the natives folder reaches the temporary
    // folder's "outside".
    EXPECT_FALSE(fs::exists(dirs_.versions / "1.7.10" / "evil")) << c.label;
    EXPECT_FALSE(fs::exists(dirs_.versions / "evil")) << c.label;
    EXPECT_FALSE(fs::exists(dir_.path() / "outside")) << c.label;
    auto records = log.records();
    ASSERT_EQ(records.size(), 2u) << c.label;  // the unzip line and the warning
    EXPECT_EQ(records[1].level, log::Level::Warn) << c.label;
    // The warning quotes the entry name as the jar holds it, backslash included, not the name with
    // "/" separators.
    EXPECT_NE(records[1].message.find("\"" + c.skipped + "\""), std::string::npos)
        << records[1].message;
  }

  // A link that a former launch (or anyone) left in the folder is not followed out of it.
  fs::remove_all(dirs_.versions);
  // The natives folder is prepared with a folder link "lib" that points outside it.
  fs::create_directories(natives_);
  fs::create_directories(dir_.path() / "elsewhere");
  fs::create_directory_symlink(dir_.path() / "elsewhere", natives_ / "lib");
  put_jar("evil/natives.jar", JarBuilder().add("lib/libx.so", "x").add("liby.so", "y"));
  // lib/libx.so would go through that link and is skipped, while liby.so is still written.
  auto through = extract({library("evil/natives.jar", true)});
  ASSERT_TRUE(through);
  EXPECT_FALSE(fs::exists(dir_.path() / "elsewhere" / "libx.so"));
  EXPECT_EQ(read_text(natives_ / "liby.so"), "y");
}

TEST_F(Natives, AnArchivePastACapFailsTheLaunch) {
  struct Case {
    std::string label;
    JarBuilder jar;
    NativesLimits limits;
  } cases[] = {
      {"oversized entry", JarBuilder().add("big.so", std::string(2000, 'x')), {1000, 1u << 20}},
      {"oversized total",
       JarBuilder().add("a.so", std::string(600, 'a')).add("b.so", std::string(600, 'b')),
       {1000, 1000}},
  };
  // In the first case the 2000-byte entry passes the 1000-byte entry cap. In the second each
  // 600-byte entry fits alone, but the second is refused because 600 exceeds the 1000 - 600 bytes
  // left.
  for (const auto& c : cases) {
    fs::remove_all(dir_.path() / "versions");
    put_jar("big/natives.jar", c.jar);
    auto result = extract({library("big/natives.jar", true)}, c.limits);
    // A cap ends the whole walk with an error, not only its jar with a Warn.
    ASSERT_FALSE(result) << c.label;
    EXPECT_EQ(result.error().kind, LaunchError::Kind::DecompressionFailed) << c.label;
    // The error names the jar by its path under the libraries folder.
    EXPECT_NE(result.error().display().find(dirs_.libraries.string()), std::string::npos);
  }
}

TEST_F(Natives, ADamagedArchiveEndsItsJarWithAWarningAndTheWalkGoesOn) {
  JarEntry damaged{"b.so", "bytes"};
  // The wrong checksum leaves b.so unwritten and ends the jar, so c.so is never reached.
  damaged.crc32 = 1;
  put_jar("damaged/natives.jar", JarBuilder().add("a.so", "a").add(damaged).add("c.so", "c"));
  put_jar("garbage/natives.jar", JarBuilder());
  // put_jar made the folders; the file is then overwritten so that it no longer opens as a zip.
  testing::write_text(dirs_.libraries / "garbage/natives.jar", "not a zip");
  put_jar("good/natives.jar", JarBuilder().add("good.so", "good"));
  testing::LogCapture log;
  auto classpath =
      extract({library("damaged/natives.jar", true), library("garbage/natives.jar", true),
               library("good/natives.jar", true)});
  ASSERT_TRUE(classpath);
  EXPECT_TRUE(fs::exists(natives_ / "a.so"));
  EXPECT_FALSE(fs::exists(natives_ / "b.so"));
  EXPECT_FALSE(fs::exists(natives_ / "c.so"));
  EXPECT_TRUE(fs::exists(natives_ / "good.so"));
  size_t warnings = 0;
  for (const auto& r : log.records()) warnings += r.level == log::Level::Warn;
  // One Warn for each of the two bad jars, and good.so is still unpacked after them.
  EXPECT_EQ(warnings, 2u);
}

}  // namespace
}  // namespace brask::launch
