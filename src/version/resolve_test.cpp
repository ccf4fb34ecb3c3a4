/*
 * Tests `resolve_version` and `merge_game_options` against version JSON texts, with parents
 * written into a temporary game folder. The `Resolve` fixture parses a text into a `Version`,
 * stores parent files where resolution looks for them, and resolves for a chosen `Platform`, which
 * is Linux x64 unless a test passes another. Parents are read from disk at each call, so a test
 * must write a parent file before the resolve call that needs it, and rewriting a file changes
 * later results. The tests cover rule filtering of arguments and libraries, child-over-parent
 * merging, old argument strings against the default lists, asset-index fallback, error kinds,
 * unsafe ids and the launchability checks.
 */
#include "version/resolve.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace brask::version {
namespace {

using Texts = std::vector<std::string>;

// A modern game version, shaped like the game's own files.
constexpr const char* kModern = R"({
  "arguments": {
    "game": ["--username", "${auth_player_name}", "--version", "${version_name}",
      "--assetIndex", "${assets_index_name}",
      {"rules": [{"action": "allow", "features": {"is_demo_user": true}}], "value": "--demo"},
      {"rules": [{"action": "allow", "features": {"has_custom_resolution": true}}],
       "value": ["--width", "${resolution_width}", "--height", "${resolution_height}"]},
      {"rules": [{"action": "allow", "features": {"has_quick_plays_support": true}}],
       "value": ["--quickPlayPath", "${quickPlayPath}"]}],
    "jvm": [
      {"rules": [{"action": "allow", "os": {"name": "osx"}}], "value": ["-XstartOnFirstThread"]},
      {"rules": [{"action": "allow", "os": {"name": "windows"}}],
       "value": "-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_javaw.exe_minecraft.exe.heapdump"},
      {"rules": [{"action": "allow", "os": {"arch": "x86"}}], "value": "-Xss1M"},
      "-Djava.library.path=${natives_directory}", "-cp", "${classpath}"]
  },
  "assetIndex": {"id": "12", "sha1": "a1b2", "size": 435461, "totalSize": 623382009,
                 "url": "https://meta.example/v1/packages/a1b2/12.json"},
  "assets": "12",
  "complianceLevel": 1,
  "downloads": {
    "client": {"sha1": "fd19", "size": 24445539, "url": "https://meta.example/client.jar"},
    "server": {"sha1": "8dd1", "size": 49150256, "url": "https://meta.example/server.jar"}
  },
  "id": "1.20.4",
  "javaVersion": {"component": "java-runtime-gamma", "majorVersion": 17},
  "libraries": [
    {"downloads": {"artifact": {"path": "ca/weblite/java-objc-bridge/1.1/java-objc-bridge-1.1.jar",
       "sha1": "1227", "size": 1330045, "url": "https://libraries.example/objc.jar"}},
     "name": "ca.weblite:java-objc-bridge:1.1",
     "rules": [{"action": "allow", "os": {"name": "osx"}}]},
    {"downloads": {"artifact": {"path": "com/mojang/brigadier/1.2.9/brigadier-1.2.9.jar",
       "sha1": "3cad", "size": 79955, "url": "https://libraries.example/brigadier.jar"}},
     "name": "com.mojang:brigadier:1.2.9"},
    {"downloads": {"artifact": {"path": "org/lwjgl/lwjgl/3.3.2/lwjgl-3.3.2-natives-linux.jar",
       "sha1": "a3ad", "size": 110704, "url": "https://libraries.example/lwjgl-linux.jar"}},
     "name": "org.lwjgl:lwjgl:3.3.2:natives-linux",
     "rules": [{"action": "allow", "os": {"name": "linux"}}]}
  ],
  "logging": {"client": {"argument": "-Dlog4j.configurationFile=${path}",
    "file": {"id": "client-1.12.xml", "sha1": "bd65", "size": 888,
             "url": "https://meta.example/client-1.12.xml"},
    "type": "log4j2-xml"}},
  "mainClass": "net.minecraft.client.main.Main",
  "minimumLauncherVersion": 21,
  "releaseTime": "2023-12-07T12:56:20+00:00",
  "time": "2023-12-07T12:56:20+00:00",
  "type": "release"
})";

// A mod-loader profile on top of it.
constexpr const char* kFabric = R"({
  "id": "fabric-loader-0.15.11-1.20.4",
  "inheritsFrom": "1.20.4",
  "releaseTime": "2024-05-01T00:00:00+0000",
  "time": "2024-05-01T00:00:00+0000",
  "type": "release",
  "mainClass": "net.fabricmc.loader.impl.launch.knot.KnotClient",
  "arguments": {"game": [], "jvm": ["-DFabricMcEmu= net.minecraft.client.main.Main "]},
  "libraries": [
    {"name": "net.fabricmc:sponge-mixin:0.13.4+mixin.0.8.5", "url": "https://maven.example/"},
    {"name": "net.fabricmc:fabric-loader:0.15.11", "url": "https://maven.example/"}
  ]
})";

// An old version: one line of game arguments and native libraries per system.
constexpr const char* kLegacy = R"({
  "assetIndex": {"id": "1.7.10", "sha1": "1863", "size": 72996, "totalSize": 112396854,
                 "url": "https://meta.example/1.7.10.json"},
  "assets": "1.7.10",
  "downloads": {"client": {"sha1": "e80d", "size": 5256245, "url": "https://meta.example/c.jar"}},
  "id": "1.7.10",
  "libraries": [
    {"name": "net.sf.jopt-simple:jopt-simple:4.5",
     "downloads": {"artifact": {"path": "net/sf/jopt-simple/jopt-simple/4.5/jopt-simple-4.5.jar",
       "sha1": "0662", "size": 62477, "url": "https://libraries.example/jopt.jar"}}},
    {"extract": {"exclude": ["META-INF/"]},
     "name": "org.lwjgl.lwjgl:lwjgl-platform:2.9.1",
     "natives": {"linux": "natives-linux", "osx": "natives-osx",
                 "windows": "natives-windows-${arch}"},
     "rules": [{"action": "allow"}, {"action": "disallow", "os": {"name": "osx"}}],
     "downloads": {
       "artifact": {"path": "org/lwjgl/lwjgl/lwjgl-platform/2.9.1/lwjgl-platform-2.9.1.jar",
                    "sha1": "aaaa", "size": 22, "url": "https://libraries.example/lp.jar"},
       "classifiers": {
         "natives-linux": {"path": "org/lwjgl/lwjgl/lwjgl-platform/2.9.1/lwjgl-platform-2.9.1-natives-linux.jar",
                           "sha1": "aa86", "size": 578680, "url": "https://libraries.example/lp-linux.jar"},
         "natives-windows-64": {"path": "org/lwjgl/lwjgl/lwjgl-platform/2.9.1/lwjgl-platform-2.9.1-natives-windows.jar",
                                "sha1": "b84d", "size": 609967, "url": "https://libraries.example/lp-win.jar"}
       }}}
  ],
  "mainClass": "net.minecraft.client.main.Main",
  "minecraftArguments": "--username ${auth_player_name} --version ${version_name}  --assetIndex ${assets_index_name}\t--userProperties ${user_properties} --userType ${user_type}",
  "minimumLauncherVersion": 13,
  "type": "release"
})";

class Resolve : public ::testing::Test {
 protected:
  // Writes to `<versions>/<id>/<id>.json`, the path resolution reads for an `inheritsFrom` id.
  // Writing the same id again replaces the file.
  void write_version(const std::string& id, const std::string& text) {
    std::filesystem::create_directories(dirs_.versions / id);
    testing::write_text(dirs_.versions / id / (id + ".json"), text);
  }

  // On a parse failure this records a test failure with the parser's message and returns an empty
  // `Version`, so the test carries on instead of dereferencing an error.
  Version version(const std::string& text) {
    auto v = parse_version_json(text);
    EXPECT_TRUE(v) << v.error().text();
    return v ? *v : Version{};
  }

  // Only the platform is set in `ResolveOptions`; every other option keeps its default. The
  // `expected` is returned as is, so tests can inspect the error kind and text.
  std::expected<ResolvedVersion, VersionError> resolve(const std::string& text,
                                                       const Platform& platform = kLinux) {
    ResolveOptions options;
    options.platform = platform;
    return resolve_version(version(text), dirs_, options);
  }

  // Used where success is expected. A failure is reported with its error text, and an empty result
  // is returned so the following checks fail rather than crash.
  ResolvedVersion resolved(const std::string& text, const Platform& platform = kLinux) {
    auto r = resolve(text, platform);
    EXPECT_TRUE(r) << r.error().text();
    return r ? *r : ResolvedVersion{};
  }

  // Keeps the libraries' order, so one comparison checks both which libraries survived filtering
  // and where each one sits.
  static std::vector<std::string> paths(const ResolvedVersion& v) {
    std::vector<std::string> out;
    for (const auto& library : v.libraries) out.push_back(library.path);
    return out;
  }

  // The fields are the OS rule name, the OS version text and the arch rule name, as
  // `platform_from` builds them. This platform matches the Linux-only library and the
  // natives-linux classifier in the samples.
  static inline const Platform kLinux{"linux", "12.0.0", "x64"};
  // The name "windows" and the arch "x86" each satisfy one `jvm` rule in `kModern`, and both
  // select a different natives classifier in `kLegacy`.
  static inline const Platform kWindows32{"windows", "10.0.19045", "x86"};

  // `home_` is declared before `dirs_`, so it is constructed first; `dirs_`'s initializer calls
  // `home_.path()` and depends on that order.
  testing::TempDir home_;
  GameDirs dirs_ = GameDirs::under(home_.path());
};

TEST_F(Resolve, AModernVersionFlattensItsOwnArgumentLists) {
  // On Linux, the osx-only library and the osx, windows and x86 `jvm` entries are dropped.
  auto v = resolved(kModern);
  EXPECT_EQ(v.id, "1.20.4");
  // Feature-guarded entries are dropped: no feature is enabled.
  EXPECT_EQ(v.game_arguments, (Texts{"--username", "${auth_player_name}", "--version",
                                     "${version_name}", "--assetIndex", "${assets_index_name}"}));
  EXPECT_EQ(v.jvm_arguments,
            (Texts{"-Djava.library.path=${natives_directory}", "-cp", "${classpath}"}));
  // The objc bridge has one rule, an allow for osx, so on Linux no rule holds and the library is
  // excluded.
  EXPECT_EQ(paths(v), (Texts{"com/mojang/brigadier/1.2.9/brigadier-1.2.9.jar",
                             "org/lwjgl/lwjgl/3.3.2/lwjgl-3.3.2-natives-linux.jar"}));
  EXPECT_EQ(v.java_version, (JavaVersion{"java-runtime-gamma", 17}));
  EXPECT_EQ(v.main_class, "net.minecraft.client.main.Main");
  EXPECT_EQ(v.asset_index->id, "12");
  EXPECT_EQ(v.assets, "12");
  EXPECT_EQ(v.version_type, "release");
  EXPECT_EQ(v.release_time, "2023-12-07T12:56:20+00:00");
  // Both the client and the server download are carried over, not just the client.
  EXPECT_EQ(v.downloads.size(), 2u);
  EXPECT_EQ(v.logging.at("client").file.id, "client-1.12.xml");
  EXPECT_EQ(v.minimum_launcher_version, 21);
  // With no `inheritsFrom`, both parent lists stay empty.
  EXPECT_TRUE(v.parent_ids.empty());
  EXPECT_TRUE(v.parent_files.empty());

  // On Windows x86 the windows rule and the x86 rule both hold. Their values keep their place in
  // the file, ahead of the unconditional entries, while the osx entry is still dropped.
  auto windows = resolved(kModern, kWindows32);
  EXPECT_EQ(
      windows.jvm_arguments,
      (Texts{"-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_javaw.exe_minecraft.exe."
             "heapdump",
             "-Xss1M", "-Djava.library.path=${natives_directory}", "-cp", "${classpath}"}));
  // Under Windows the Linux natives library fails its rule, so only the unconditional library is
  // left.
  EXPECT_EQ(paths(windows), (Texts{"com/mojang/brigadier/1.2.9/brigadier-1.2.9.jar"}));
}

TEST_F(Resolve, ALoaderProfileMergesOverItsParent) {
  // The parent must be on disk before the child resolves, or resolution fails with `Io`.
  write_version("1.20.4", kModern);
  auto v = resolved(kFabric);
  EXPECT_EQ(v.id, "fabric-loader-0.15.11-1.20.4");
  // One level of inheritance gives one id, and one file path below.
  EXPECT_EQ(v.parent_ids, (Texts{"1.20.4"}));
  EXPECT_EQ(v.parent_files,
            (std::vector<std::filesystem::path>{dirs_.versions / "1.20.4" / "1.20.4.json"}));
  // The child's main class overrides the parent's.
  EXPECT_EQ(v.main_class, "net.fabricmc.loader.impl.launch.knot.KnotClient");
  // The child's libraries come first, the parent's after them.
  EXPECT_EQ(
      paths(v),
      (Texts{"net/fabricmc/sponge-mixin/0.13.4+mixin.0.8.5/sponge-mixin-0.13.4+mixin.0.8.5.jar",
             "net/fabricmc/fabric-loader/0.15.11/fabric-loader-0.15.11.jar",
             "com/mojang/brigadier/1.2.9/brigadier-1.2.9.jar",
             "org/lwjgl/lwjgl/3.3.2/lwjgl-3.3.2-natives-linux.jar"}));
  // An entry with only a name and a url gets its path from the coordinate group:artifact:version.
  // The group's dots become slashes, followed by artifact/version/artifact-version.jar, and that
  // path is appended to the entry's url.
  EXPECT_EQ(v.libraries[1].url,
            "https://maven.example/net/fabricmc/fabric-loader/0.15.11/fabric-loader-0.15.11.jar");
  // Arguments: the parent's, then the child's.
  EXPECT_EQ(v.jvm_arguments,
            (Texts{"-Djava.library.path=${natives_directory}", "-cp", "${classpath}",
                   "-DFabricMcEmu= net.minecraft.client.main.Main "}));
  // The child's game list is empty, so only the parent's six unconditional entries remain.
  EXPECT_EQ(v.game_arguments.size(), 6u);
  // What the child does not say comes from the parent.
  EXPECT_EQ(v.java_version.major_version, 17);
  EXPECT_EQ(v.asset_index->id, "12");
  EXPECT_EQ(v.downloads.at("client").sha1, "fd19");
  // The child's own release time replaces the parent's.
  EXPECT_EQ(v.release_time, "2024-05-01T00:00:00+0000");
  // The child gives no launcher version, so the parent's 21 is kept.
  EXPECT_EQ(v.minimum_launcher_version, 21);
  EXPECT_EQ(v.logging.size(), 1u);
}

// The file has no `arguments` object and declares launcher version 13, so the default lists are
// the base.
TEST_F(Resolve, AnOldVersionMergesItsArgumentLineIntoTheDefaults) {
  auto v = resolved(kLegacy);
  Texts expected = default_game_arguments();
  // The argument string is split at the double space and the tab as well. `--username` and
  // `--version` are already among the defaults with the same values, so only `--assetIndex`'s
  // value changes. `--userProperties` is new, so its pair goes at the end.
  expected[9] = "${assets_index_name}";  // the value of "--assetIndex"
  expected.insert(expected.end(), {"--userProperties", "${user_properties}"});
  EXPECT_EQ(v.game_arguments, expected);
  // Old files carry no jvm list, so the defaults come through unchanged.
  EXPECT_EQ(v.jvm_arguments, default_jvm_arguments());
  // The file has no `javaVersion`, and the result falls back to component "jre-legacy", major
  // version 8.
  EXPECT_EQ(v.java_version, (JavaVersion{"jre-legacy", 8}));
  EXPECT_EQ(v.minimum_launcher_version, 13);
  // Natives of this system only, instead of the entry's artifact.
  ASSERT_EQ(v.libraries.size(), 2u);
  EXPECT_FALSE(v.libraries[0].natives);
  // The classifier named by `natives` for the current OS replaces the entry's plain artifact. The
  // fields in order are the natives flag, size, url, path and sha1.
  EXPECT_EQ(
      v.libraries[1],
      (ResolvedLibrary{
          true, 578680, "https://libraries.example/lp-linux.jar",
          "org/lwjgl/lwjgl/lwjgl-platform/2.9.1/lwjgl-platform-2.9.1-natives-linux.jar", "aa86"}));
  EXPECT_EQ(resolved(kLegacy, kWindows32).libraries[1].url, "https://libraries.example/lp-win.jar");
  // The rules are an unconditional allow followed by a disallow for osx. The last rule that holds
  // decides, so on osx the natives library is dropped and one library remains.
  EXPECT_EQ(resolved(kLegacy, Platform{"osx", "10.9.0", "x64"}).libraries.size(), 1u);
}

TEST_F(Resolve, OldLevelsRestartFromTheDefaultLists) {
  write_version("1.7.10", kLegacy);
  // An old loader profile: its own argument line decides, the parent's plays no part.
  auto v = resolved(R"({"id": "1.7.10-Forge", "inheritsFrom": "1.7.10",
    "mainClass": "net.minecraft.launchwrapper.Launch",
    "minecraftArguments": "--username ${auth_player_name} --tweakClass cpw.mods.fml.common.launcher.FMLTweaker",
    "libraries": [{"name": "net.minecraftforge:forge:1.7.10-10.13.4.1614-1.7.10",
                   "url": "https://maven.example/"}]})");
  // Only the child's string is merged into the defaults. The parent's `--assetIndex` value and its
  // `--userProperties` pair do not appear, and `--tweakClass` is added at the end.
  Texts expected = default_game_arguments();
  expected.insert(expected.end(), {"--tweakClass", "cpw.mods.fml.common.launcher.FMLTweaker"});
  EXPECT_EQ(v.game_arguments, expected);
  EXPECT_EQ(v.main_class, "net.minecraft.launchwrapper.Launch");
  // The child's one library comes first, then the parent's two libraries allowed on Linux.
  EXPECT_EQ(v.libraries.size(), 3u);

  // A level of 21 or more over an older one appends its lists to the defaults; the larger
  // launcher version wins whichever level carries it.
  write_version("old", R"({"id": "old", "minimumLauncherVersion": 18, "mainClass": "M",
    "assetIndex": {"id": "a", "size": 1, "url": "u", "totalSize": 1},
    "downloads": {"client": {"sha1": "s", "size": 1, "url": "u"}},
    "libraries": [{"name": "a:b:1"}]})");
  // The parent, at 18, contributes the defaults. The child, at 21, appends its own `jvm` and
  // `game` entries after them.
  auto newer = resolved(R"({"id": "new", "inheritsFrom": "old", "minimumLauncherVersion": 21,
    "arguments": {"jvm": ["-Dnew=1"], "game": ["--new"]}})");
  EXPECT_EQ(newer.minimum_launcher_version, 21);
  Texts jvm = default_jvm_arguments();
  jvm.push_back("-Dnew=1");
  EXPECT_EQ(newer.jvm_arguments, jvm);
  EXPECT_EQ(newer.game_arguments.back(), "--new");

  write_version("modern", R"({"id": "modern", "minimumLauncherVersion": 21, "mainClass": "M",
    "assetIndex": {"id": "a", "size": 1, "url": "u", "totalSize": 1},
    "downloads": {"client": {"sha1": "s", "size": 1, "url": "u"}},
    "arguments": {"jvm": ["-Dmodern=1"]}, "libraries": [{"name": "a:b:1"}]})");
  // The merged launcher version is already 21 from the parent, so the child's `jvm` list is
  // appended to the parent's and no defaults are added.
  auto older = resolved(R"({"id": "", "inheritsFrom": "modern", "minimumLauncherVersion": 18,
    "arguments": {"jvm": ["-Dolder=1"]}})");
  EXPECT_EQ(older.minimum_launcher_version, 21);
  EXPECT_EQ(older.jvm_arguments, (Texts{"-Dmodern=1", "-Dolder=1"}));
  EXPECT_EQ(older.id, "modern");  // an empty id leaves the parent's
}

TEST_F(Resolve, OptionsMergeLikeTheGamesArgumentLine) {
  Texts texts = default_game_arguments();
  texts.insert(texts.end(), {"--assetIndex", "X", "--tweakClass", "A", "--tweakClass", "B"});
  Texts expected = default_game_arguments();
  // A repeated `--assetIndex` replaces its value in place. The `--tweakClass` values add up and
  // are appended as one pair each.
  expected[9] = "X";
  expected.insert(expected.end(), {"--tweakClass", "A", "--tweakClass", "B"});
  EXPECT_EQ(merge_game_options(texts), expected);

  // Stacked tweakers stay one pair each, in the order met, at the option's first place, also
  // when a level names two after one option; an option without a value stays alone.
  EXPECT_EQ(merge_game_options({"--tweakClass", "A", "--x", "1", "--tweakClass", "B", "C"}),
            (Texts{"--tweakClass", "A", "--tweakClass", "B", "--tweakClass", "C", "--x", "1"}));
  // An option followed straight away by another option has no value, and each one stays alone.
  EXPECT_EQ(merge_game_options({"--tweakClass", "--x"}), (Texts{"--tweakClass", "--x"}));

  // A loose text right after the defaults belongs to the last default option.
  texts = default_game_arguments();
  texts.push_back("loose");
  EXPECT_EQ(merge_game_options(texts).back(), "loose");
  // The loose "a" and "b" come first. The second `--x` starts over, so "2" replaces "1" at `--x`'s
  // first place, and `--y` keeps no value.
  EXPECT_EQ(merge_game_options({"a", "b", "--x", "1", "--y", "--x", "2"}),
            (Texts{"a", "b", "--x", "2", "--y"}));
}

// With no `assetIndex`, the index is taken from the version file named by `assets`, if one can be
// read.
TEST_F(Resolve, TheAssetIndexFallsBackToTheVersionNamedByAssets) {
  const char* no_index = R"({"id": "custom", "assets": "1.7.10", "mainClass": "M",
                             "libraries": [{"name": "a:b:1"}]})";
  auto without = resolved(no_index);
  // A missing fallback file is not an error. Without a parent, an asset index is not required.
  EXPECT_FALSE(without.asset_index);
  write_version("1.7.10", kLegacy);
  auto with = resolved(no_index);
  ASSERT_TRUE(with.asset_index);
  EXPECT_EQ(with.asset_index->id, "1.7.10");
  // Unlike a broken parent, a fallback file that does not parse just leaves the index empty.
  write_version("1.7.10", "{ not json");
  EXPECT_FALSE(resolved(no_index).asset_index);
}

TEST_F(Resolve, BrokenChainsFail) {
  auto missing = resolve(R"({"id": "child", "inheritsFrom": "1.99", "mainClass": "M"})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, VersionError::Kind::Io);
  // A missing parent file fails with kind `Io` and carries the system's message.
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");

  write_version("bad-json", R"({"id": "bad-json", "libraries": {}})");
  auto bad = resolve(R"({"id": "child", "inheritsFrom": "bad-json"})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, VersionError::Kind::JsonParse);
  // A parent that reads but has a wrongly typed field fails with kind `JsonParse`, giving the
  // position in the text.
  EXPECT_EQ(bad.error().text(), "invalid type: map, expected a sequence at line 1 column 32");

  // A byte that is not valid UTF-8 is reported as `Io`, not `JsonParse`.
  write_version("bad-text", "{\"id\": \"\xff\"}");
  auto text = resolve(R"({"id": "child", "inheritsFrom": "bad-text"})");
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().to_record(),
            (Json{{"kind", "Io"}, {"message", "stream did not contain valid UTF-8"}}));

  // A loop ends as a broken file instead of running forever.
  write_version("a", R"({"id": "a", "inheritsFrom": "b"})");
  write_version("b", R"({"id": "b", "inheritsFrom": "a"})");
  // Here "a" names "b" as its parent and "b" names "a", so the chain returns to an id it has
  // already seen.
  EXPECT_EQ(resolve(R"({"id": "a", "inheritsFrom": "b"})").error(),
            VersionError::bad_version_json());
  // A version that names itself as its parent is caught before any file is read.
  EXPECT_EQ(resolve(R"({"id": "self", "inheritsFrom": "self"})").error(),
            VersionError::bad_version_json());
  write_version("c", R"({"id": "c", "inheritsFrom": "c"})");
  // The loop sits above the start: "c" inherits from itself, and the chain from "x" must still
  // stop.
  EXPECT_EQ(resolve(R"({"id": "x", "inheritsFrom": "c"})").error(),
            VersionError::bad_version_json());
}

TEST_F(Resolve, IdsFromFilesMustBePlainNames) {
  write_version("1.20.4", kModern);
  std::filesystem::create_directories(home_ / "evil");
  testing::write_text(home_ / "evil" / "evil.json", kModern);
  // Each of these ids is empty, is "..", or holds a separator, so it could reach outside
  // `<versions>`. An `evil.json` is placed one level up, so an escape would find a readable file.
  for (const char* parent : {"../evil", "..", "", "a/b", "a\\\\b"}) {
    auto r = resolve(std::string(R"({"id": "x", "inheritsFrom": ")") + parent + "\"}");
    ASSERT_FALSE(r) << parent;
    EXPECT_EQ(r.error(), VersionError::bad_version_json()) << parent;
  }
  // The `assets` value is held to the same plain-name rule as parent ids.
  auto assets = resolve(R"({"id": "x", "assets": "../../x", "mainClass": "M",
                            "libraries": [{"name": "a:b:1"}]})");
  EXPECT_EQ(assets.error(), VersionError::bad_version_json());
  // So is the asset index's id.
  auto index = resolve(R"({"id": "x", "mainClass": "M", "libraries": [{"name": "a:b:1"}],
    "assetIndex": {"id": "../../../.bashrc", "size": 1, "url": "u", "totalSize": 1}})");
  EXPECT_EQ(index.error(), VersionError::bad_version_json());
}

TEST_F(Resolve, TheResultMustBeLaunchable) {
  // "bare" has a main class, libraries and an asset index but no downloads. That is enough when it
  // resolves alone, not when it is used as a parent.
  write_version("bare", R"({"id": "bare", "mainClass": "M", "libraries": [{"name": "a:b:1"}],
    "assetIndex": {"id": "a", "size": 1, "url": "u", "totalSize": 1}})");
  // Each case pairs a version text with whether resolution should succeed. An empty `rules` list
  // allows its library, but a set of libraries that rules filter down to nothing fails.
  struct Case {
    const char* version;
    bool ok;
  } cases[] = {
      {R"({"id": "x", "mainClass": "M", "libraries": [{"name": "a:b:1"}]})", true},
      {R"({"id": "x", "libraries": [{"name": "a:b:1"}]})", false},
      {R"({"id": "x", "mainClass": "M"})", false},
      {R"({"id": "x", "mainClass": "M", "libraries": [{"name": "a:b:1", "rules": []},
          {"name": "a:c:1", "rules": [{"action": "allow", "os": {"name": "osx"}}]}]})",
       true},
      {R"({"id": "x", "mainClass": "M",
          "libraries": [{"name": "a:c:1", "rules": [{"action": "allow", "os": {"name": "osx"}}]}]})",
       false},
      // With a parent, the merged downloads must not be empty.
      {R"({"id": "x", "inheritsFrom": "bare"})", false},
      {R"({"id": "x", "inheritsFrom": "bare",
          "downloads": {"client": {"sha1": "s", "size": 1, "url": "u"}}})",
       true},
  };
  // Every expected failure here must carry the `BadVersionJson` text, not the error of another
  // kind.
  for (const auto& c : cases) {
    auto r = resolve(c.version);
    EXPECT_EQ(r.has_value(), c.ok) << c.version;
    if (!r) {
      EXPECT_EQ(r.error().text(), "Bad Version JSON") << c.version;
    }
  }
  // A library that cannot be resolved stops the resolution with its own error.
  auto library = resolve(R"({"id": "x", "mainClass": "M",
                             "libraries": [{"downloads": {"artifact": {"path": "p"}}}]})");
  // A library that cannot be resolved stops resolution and passes on its own message, not
  // `BadVersionJson`.
  EXPECT_EQ(library.error().text(), "missing field `url`");
}

}  // namespace
}  // namespace brask::version
