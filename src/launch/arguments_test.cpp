/*
 * Checks build_launch_arguments end to end against parsed version files. Each test resolves a
 * version text for Linux through the fixture, builds a context with default settings under a
 * temporary game root, and compares the list, the files written on the way and the log. Two texts
 * serve most tests: a modern one with rule-guarded arguments, and a legacy one with a single
 * argument line and a natives jar. A loader profile that inherits from the modern one is written
 * inline where it is needed.
 */
#include "launch/arguments.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "install/game_files.hpp"
#include "launch/settings.hpp"
#include "launch/version_files.hpp"
#include "support/jar_builder.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace brask::launch {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;
using testing::read_text;

// A modern version as the game's own files give it, with one library.
constexpr const char* kModern = R"({
  "arguments": {
    "game": ["--username", "${auth_player_name}", "--version", "${version_name}",
      "--gameDir", "${game_directory}", "--assetsDir", "${assets_root}",
      "--assetIndex", "${assets_index_name}", "--uuid", "${auth_uuid}",
      "--accessToken", "${auth_access_token}", "--clientId", "${clientid}", "--xuid", "${auth_xuid}",
      "--userType", "${user_type}", "--versionType", "${version_type}",
      {"rules": [{"action": "allow", "features": {"is_demo_user": true}}], "value": "--demo"},
      {"rules": [{"action": "allow", "features": {"has_custom_resolution": true}}],
       "value": ["--width", "${resolution_width}", "--height", "${resolution_height}"]}],
    "jvm": [
      {"rules": [{"action": "allow", "os": {"name": "osx"}}], "value": ["-XstartOnFirstThread"]},
      "-Djava.library.path=${natives_directory}", "-Dminecraft.launcher.brand=${launcher_name}",
      "-Dminecraft.launcher.version=${launcher_version}", "-Dname=${auth_player_name}",
      "-cp", "${classpath}"]
  },
  "assetIndex": {"id": "5", "sha1": "a1", "size": 1, "totalSize": 1, "url": "https://x/5.json"},
  "assets": "5",
  "downloads": {"client": {"sha1": "fd", "size": 1, "url": "https://x/client.jar"}},
  "id": "1.20.1",
  "libraries": [{"downloads": {"artifact": {"path": "com/mojang/brigadier/1.1.8/brigadier-1.1.8.jar",
     "sha1": "3c", "size": 1, "url": "https://x/brigadier.jar"}}, "name": "com.mojang:brigadier:1.1.8"}],
  "logging": {"client": {"argument": "-Dlog4j.configurationFile=${path}",
    "file": {"id": "client-1.12.xml", "sha1": "bd", "size": 1, "url": "https://x/client.xml"},
    "type": "log4j2-xml"}},
  "mainClass": "net.minecraft.client.main.Main",
  "minimumLauncherVersion": 21,
  "type": "release"
})";

// An old version: one argument line, a natives jar.
constexpr const char* kLegacy = R"({
  "assetIndex": {"id": "1.7.10", "sha1": "a1", "size": 1, "totalSize": 1, "url": "https://x/i.json"},
  "assets": "1.7.10",
  "downloads": {"client": {"sha1": "fd", "size": 1, "url": "https://x/client.jar"}},
  "id": "1.7.10",
  "libraries": [
    {"downloads": {"classifiers": {"natives-linux": {"path": "org/lwjgl/platform-natives-linux.jar",
       "sha1": "aa", "size": 1, "url": "https://x/n.jar"}}},
     "name": "org.lwjgl.lwjgl:lwjgl-platform:2.9.1", "natives": {"linux": "natives-linux"}}],
  "mainClass": "net.minecraft.client.main.Main",
  "minecraftArguments": "--username ${auth_player_name} --width ${resolution_width} --height ${resolution_height}",
  "minimumLauncherVersion": 13
})";

// The offline account's UUID. The whole-list test expects it back after --uuid in its hyphenated
// form.
const auto kUuid = *shared::parse_uuid("0f6e1c5a-7d1b-4c39-9c0e-3b5e8f2d1a44");

class Arguments : public ::testing::Test {
 protected:
  // Resolves for Linux 6.1 x64 against the fixture's folders, whatever platform runs the test, so
  // the osx-only -XstartOnFirstThread entry always drops out. A parse or resolve failure is
  // recorded as a test failure.
  version::ResolvedVersion resolve(std::string_view text) {
    auto parsed = version::parse_version_json(text);
    EXPECT_TRUE(parsed);
    version::ResolveOptions options;
    options.platform = version::Platform{"linux", "6.1", "x64"};
    auto resolved = version::resolve_version(*parsed, dirs_, options);
    EXPECT_TRUE(resolved) << resolved.error().text();
    return *resolved;
  }

  // A context like a launch with default settings. The memory pair 4300/645 is expected back as
  // -Xmx4300M and -Xmn645M, and 8 cores becomes ParallelGCThreads=8 under the parallel collector.
  // `minecraft` has to name the version whose client jar the list should hold.
  ArgumentContext context(const std::string& minecraft = "1.20.1") {
    ArgumentContext out;
    out.dirs = dirs_;
    out.instance_dir = instance_;
    out.minecraft = minecraft;
    out.settings = effective_launch_config(config::default_launch_config(), {});
    out.memory = {4300, 645};
    out.physical_cores = 8;
    return out;
  }

  // Uses an offline account unless told otherwise. A failed build is recorded with its display
  // text and leaves the checks an empty list.
  Texts build(const version::ResolvedVersion& version, const ArgumentContext& context,
              const account::Account& account = account::OfflineAccount{"Steve", kUuid, {}}) {
    auto list = build_launch_arguments(version, account, context);
    EXPECT_TRUE(list) << list.error().display();
    return list ? *list : Texts{};
  }

  std::string path(const fs::path& p) { return p.string(); }

  testing::TempDir dir_;
  // The space in the root and in "My Pack" makes every expected path a single word, so a path
  // split at a blank would show up as a mismatch.
  version::GameDirs dirs_ = version::GameDirs::under(dir_.path() / "game root");
  fs::path instance_ = dir_.path() / "instances" / "My Pack";
};

TEST_F(Arguments, TheWholeListForAModernVersionAndDefaultSettings) {
  auto version = resolve(kModern);
  testing::LogCapture log;
  Texts list = build(version, context());
  std::string root = path(dirs_.root);
  // The full order is: the client jar property, the memory sizes, the six G1 options of the
  // default collector, the logging argument, the version's JVM templates, the main class, then the
  // game templates. A placeholder with no value, such as a game placeholder inside a JVM template,
  // clientid or auth_xuid, stays as its bare name. Under default settings the resolution entry
  // gives 854 by 480, while --demo is absent.
  Texts expected = {
      "-Dminecraft.client.jar=" + root + "/versions/1.20.1/1.20.1.jar",
      "-Xmn645M",
      "-Xmx4300M",
      "-XX:+UseG1GC",
      "-XX:+UnlockExperimentalVMOptions",
      "-XX:G1NewSizePercent=20",
      "-XX:G1ReservePercent=20",
      "-XX:MaxGCPauseMillis=50",
      "-XX:G1HeapRegionSize=16M",
      "-Dlog4j.configurationFile=" + root + "/versions/1.20.1/log4j2.xml",
      "-Djava.library.path=" + root + "/versions/1.20.1/brask-natives",
      "-Dminecraft.launcher.brand=Brask_Launcher",
      "-Dminecraft.launcher.version=0.0.0",
      "-Dname=auth_player_name",  // a game value is no JVM value
      "-cp",
      root + "/libraries/com/mojang/brigadier/1.1.8/brigadier-1.1.8.jar:" + root +
          "/versions/1.20.1/1.20.1.jar",
      "net.minecraft.client.main.Main",
      "--username",
      "Steve",
      "--version",
      "1.20.1",
      "--gameDir",
      path(instance_),
      "--assetsDir",
      root + "/assets",
      "--assetIndex",
      "5",
      "--uuid",
      "0f6e1c5a-7d1b-4c39-9c0e-3b5e8f2d1a44",
      "--accessToken",
      "802367",
      "--clientId",
      "clientid",
      "--xuid",
      "auth_xuid",
      "--userType",
      "mojang",
      "--versionType",
      "release",
      "--width",
      "854",
      "--height",
      "480",
  };
  EXPECT_EQ(list, expected);

  // The files written on the way: the dock icon and the missing logging configuration.
  std::string icon = read_text(dirs_.assets / "minecraft.icns");
  // The dock icon has to start with the "icns" tag followed by a big-endian 32-bit length. Bytes 4
  // to 7 are read into that length, which must equal the file's size.
  ASSERT_GE(icon.size(), 8u);
  EXPECT_EQ(icon.substr(0, 4), "icns");
  auto length = (std::uint32_t(std::uint8_t(icon[4])) << 24) |
                (std::uint32_t(std::uint8_t(icon[5])) << 16) |
                (std::uint32_t(std::uint8_t(icon[6])) << 8) | std::uint8_t(icon[7]);
  EXPECT_EQ(length, icon.size());
  EXPECT_EQ(read_text(dirs_.versions / "1.20.1" / "log4j2.xml"), install::kLoggingConfiguration);
  // The offline account gives an empty secret, so the single Info line must be exactly the list as
  // arguments_for_log renders it with nothing masked.
  EXPECT_EQ(log.count(log::Level::Info, "launch::arguments",
                      "Launch arguments: " + arguments_for_log(list, "")),
            1u);
}

TEST_F(Arguments, SettingsAddTheirOptionsInTheirPlaces) {
  auto version = resolve(kModern);
  auto ctx = context();
  ctx.settings.fullscreen = true;
  ctx.settings.is_demo = true;
  ctx.settings.server = config::Server{"mc.example.org", std::nullopt};
  ctx.settings.gc = config::GcType::Parallel;
  ctx.settings.ignore_invalid_minecraft_certificates = true;
  ctx.settings.ignore_patch_discrepancies = true;
  // The extra words are split as a shell would. The double quotes keep "-Dname=a b" as one word
  // and are removed, the single quotes do the same for "My World", and the blanks around the text
  // give no empty words.
  ctx.settings.extra_jvm_args = "-Xss1M \"-Dname=a b\"";
  ctx.settings.extra_mc_args = "  --quickPlaySingleplayer 'My World' ";
  ctx.settings.extra_class_paths = "/opt/extra.jar";
  ctx.settings.launcher_name = "Mine";
  // A young-generation size of 0 leaves -Xmn out, so the heap size moves to index 1 and everything
  // after it shifts down one place.
  ctx.memory = {2048, 0};
  Texts list = build(version, ctx);

  auto at = [&](std::string_view text) {
    return std::find(list.begin(), list.end(), text) - list.begin();
  };
  EXPECT_EQ(list[1], "-Xmx2048M");  // manual sizing: no -Xmn
  // Indexes 2 to 7 hold the two FML properties, then the parallel collector with one thread per
  // physical core, then the extra JVM words. All of them come before the logging argument at index
  // 8.
  EXPECT_EQ(
      Texts(list.begin() + 2, list.begin() + 8),
      (Texts{"-Dfml.ignoreInvalidMinecraftCertificates=true", "-Dfml.ignorePatchDiscrepancies=true",
             "-XX:+UseParallelGC", "-XX:ParallelGCThreads=8", "-Xss1M", "-Dname=a b"}));
  EXPECT_EQ(list[8].rfind("-Dlog4j.configurationFile=", 0), 0u);
  EXPECT_EQ(list[at("-Dminecraft.launcher.brand=Mine")], "-Dminecraft.launcher.brand=Mine");
  // The colons on both sides show the extra class path sits between other entries, not at either
  // end.
  EXPECT_NE(list[at("-cp") + 1].find(":/opt/extra.jar:"), std::string::npos);
  // With fullscreen on, the resolution arguments vanish: both lookups below return the list's
  // size, meaning not found. A server without a port adds no --port. The extra game words precede
  // --server, and --fullscreen then --demo close the list.
  EXPECT_EQ(Texts(list.end() - 6, list.end()),
            (Texts{"--quickPlaySingleplayer", "My World", "--server", "mc.example.org",
                   "--fullscreen", "--demo"}));
  EXPECT_EQ(at("--width"), static_cast<long>(list.size()));
  EXPECT_EQ(at("--port"), static_cast<long>(list.size()));

  ctx.settings.fullscreen = false;
  // Without fullscreen, width and height come back. They now follow the server and its port and
  // precede --demo.
  ctx.settings.server->port = 25565;
  list = build(version, ctx);
  EXPECT_EQ(Texts(list.end() - 9, list.end()),
            (Texts{"--server", "mc.example.org", "--port", "25565", "--width", "854", "--height",
                   "480", "--demo"}));
}

TEST_F(Arguments, ALegacyVersionsOwnWidthIsNotRepeated) {
  auto version = resolve(kLegacy);
  // The natives jar has to exist where resolution placed it. It holds one entry, which the build
  // must unpack into the version's natives folder.
  fs::create_directories(dirs_.libraries / "org/lwjgl");
  testing::JarBuilder()
      .add("liblwjgl.so", "ELF")
      .write(dirs_.libraries / "org/lwjgl/platform-natives-linux.jar");
  // The legacy argument line already carries --width and --height, so each appears once and the
  // list ends with the template's height value.
  Texts list = build(version, context("1.7.10"));
  EXPECT_EQ(std::count(list.begin(), list.end(), "--width"), 1);
  EXPECT_EQ(std::count(list.begin(), list.end(), "--height"), 1);
  EXPECT_EQ(list.back(), "480");
  // The natives jar is unpacked, not put on the class path, which holds only the client jar.
  EXPECT_EQ(read_text(dirs_.versions / "1.7.10" / "brask-natives" / "liblwjgl.so"), "ELF");
  auto cp = std::find(list.begin(), list.end(), "-cp");
  ASSERT_NE(cp, list.end());
  EXPECT_EQ(cp[1], path(dirs_.versions / "1.7.10" / "1.7.10.jar"));
  // No client logging entry: the launcher names its own configuration.
  EXPECT_NE(
      std::find(list.begin(), list.end(),
                "-Dlog4j.configurationFile=" + path(dirs_.versions / "1.7.10" / "log4j2.xml")),
      list.end());
}

// Folder names are values, put in once: "${IFS}" in them is never read as a placeholder, in the
// logging argument of either kind of version nor anywhere else.
TEST_F(Arguments, FoldersNamedWithPlaceholdersReachTheGameAsWritten) {
  // Both the game root and the instance name contain placeholder syntax. context() reads the
  // reassigned dirs_ and instance_ afresh, so every folder below moves under these names.
  dirs_ = version::GameDirs::under(dir_.path() / "games ${IFS} x");
  instance_ = dir_.path() / "instances" / "pack ${version_name}";
  for (const char* text : {kModern, kLegacy}) {
    auto version = resolve(text);
    // Passing the version's own id as the game version makes the expected client jar that
    // version's own.
    Texts list = build(version, context(version.id));
    auto has = [&](const std::string& argument) {
      return std::find(list.begin(), list.end(), argument) != list.end();
    };
    EXPECT_TRUE(
        has("-Dlog4j.configurationFile=" + path(dirs_.versions / version.id / "log4j2.xml")))
        << version.id;
    auto cp = std::find(list.begin(), list.end(), "-cp");
    ASSERT_NE(cp, list.end()) << version.id;
    EXPECT_TRUE(cp[1].ends_with(path(dirs_.versions / version.id / (version.id + ".jar"))))
        << cp[1];
    if (version.id == "1.20.1") {
      // The modern templates name the natives folder, the instance and the assets root; each must
      // arrive as written.
      EXPECT_TRUE(has("-Djava.library.path=" + path(natives_dir(dirs_.versions, version.id))));
      EXPECT_TRUE(has(path(instance_)));
      EXPECT_TRUE(has(path(dirs_.assets)));
    }
  }
}

TEST_F(Arguments, AnOldVersionsDefaultJvmArgumentsReachJavaWithoutTheirQuotes) {
  auto version = resolve(kLegacy);
  // Every argument before the main class must have lost its double quotes, and the four values
  // below show that what was substituted inside them survives.
  Texts list = build(version, context("1.7.10"));
  auto main = std::find(list.begin(), list.end(), "net.minecraft.client.main.Main");
  ASSERT_NE(main, list.end());
  for (auto it = list.begin(); it != main; ++it) {
    EXPECT_EQ(it->find('"'), std::string::npos) << *it;
  }
  std::string natives = path(dirs_.versions / "1.7.10" / "brask-natives");
  for (const auto& expected : {"-Djava.library.path=" + natives, "-Djna.tmpdir=" + natives,
                               std::string("-Dminecraft.launcher.brand=Brask_Launcher"),
                               std::string("-Dlog4j2.formatMsgNoLookups=true")}) {
    EXPECT_NE(std::find(list.begin(), main, expected), main) << expected;
  }
}

// Forge 1.17+ and NeoForge build their module path with the separator and leave the client jar
// out of their module layer by its file name.
TEST_F(Arguments, ALoaderProfileNamesTheClientJarTheClassPathHolds) {
  // The profile inherits from 1.20.1, so the parent's version file must be on disk where
  // resolution looks for it.
  testing::write_text(dirs_.versions / "1.20.1" / "1.20.1.json", kModern);
  auto version = resolve(R"({
    "id": "1.20.1-forge-47.2.0", "inheritsFrom": "1.20.1",
    "mainClass": "cpw.mods.bootstraplauncher.BootstrapLauncher",
    "arguments": {
      "game": ["--launchTarget", "forgeclient", "--fml.forgeVersion", "47.2.0"],
      "jvm": ["-DignoreList=bootstraplauncher,securejarhandler,${version_name}.jar",
        "-DlibraryDirectory=${library_directory}",
        "-p", "${library_directory}/a/a.jar${classpath_separator}${library_directory}/b/b.jar",
        "--add-modules", "ALL-MODULE-PATH"]},
    "libraries": [{"downloads": {"artifact": {"path": "a/a.jar", "sha1": "aa", "size": 1,
      "url": "https://x/a.jar"}}, "name": "cpw.mods:a:1"}]
  })");
  // context() keeps minecraft at 1.20.1, the name ${version_name} takes in the ignore list.
  // --version still gets the profile's own id. ${classpath_separator} becomes ':' and
  // ${library_directory} becomes the libraries folder.
  Texts list = build(version, context());
  std::string libraries = path(dirs_.libraries);
  for (const auto& expected :
       {std::string("-DignoreList=bootstraplauncher,securejarhandler,1.20.1.jar"),
        "-DlibraryDirectory=" + libraries, std::string("-p"),
        libraries + "/a/a.jar:" + libraries + "/b/b.jar"}) {
    EXPECT_NE(std::find(list.begin(), list.end(), expected), list.end()) << expected;
  }
  auto cp = std::find(list.begin(), list.end(), "-cp");
  ASSERT_NE(cp, list.end());
  // The parent's client jar comes last on the class path.
  EXPECT_TRUE(cp[1].ends_with(":" + path(dirs_.versions / "1.20.1" / "1.20.1.jar"))) << cp[1];
  // The game still hears the profile's own id.
  auto named = std::find(list.begin(), list.end(), "--version");
  ASSERT_NE(named, list.end());
  EXPECT_EQ(named[1], "1.20.1-forge-47.2.0");
}

TEST_F(Arguments, AnEditedLoggingConfigurationStaysAndTheDockOptionsAreForMacosOnly) {
  auto version = resolve(kModern);
  testing::write_text(dirs_.versions / "1.20.1" / "log4j2.xml", "<edited/>");
  auto ctx = context();
  // The dock options follow only the context's OS family. They take indexes 1 and 2, right after
  // the client jar property, and the icon path is wrapped in double quotes.
  ctx.os_family = platform::OsFamily::Macos;
  Texts list = build(version, ctx);
  EXPECT_EQ(read_text(dirs_.versions / "1.20.1" / "log4j2.xml"), "<edited/>");
  EXPECT_EQ(list[1], "-Xdock:name=Minecraft");
  EXPECT_EQ(list[2], "-Xdock:icon=\"" + path(dirs_.assets / "minecraft.icns") + "\"");
  // The version's own rules were resolved for Linux: only the launcher's options are macOS's.
  EXPECT_EQ(std::find(list.begin(), list.end(), "-XstartOnFirstThread"), list.end());
}

TEST_F(Arguments, TheAgentComesAfterTheCollectorAndTheTokenIsNeverLogged) {
  auto version = resolve(kModern);
  // An account of an authentication server: its access token is a secret in the log, yet it
  // reaches the game as given.
  account::YggdrasilAccount server;
  server.api_root = "https://auth.example/api/yggdrasil";
  server.access_token = "secret-access-token";
  server.profile.name = "Alex";
  auto ctx = context();
  ctx.agent_options = {"-javaagent:/data/authlib-injector.jar=https://auth.example/api/yggdrasil",
                       "-Dauthlibinjector.side=client",
                       "-Dauthlibinjector.yggdrasil.prefetched=eyJhIjoxfQ=="};
  testing::LogCapture log;
  Texts list = build(version, ctx, server);
  // Indexes 1 to 8 hold -Xmn, -Xmx and the six G1 options. The three agent options therefore take
  // 9 to 11, ahead of the logging argument.
  EXPECT_EQ(Texts(list.begin() + 9, list.begin() + 12), ctx.agent_options);
  EXPECT_NE(std::find(list.begin(), list.end(), "secret-access-token"), list.end());
  std::string logged;
  // Every captured line is searched, not only the arguments line, so the token must appear in none
  // of them.
  for (const auto& line : log.lines()) logged += line + "\n";
  EXPECT_EQ(logged.find("secret-access-token"), std::string::npos) << logged;
  EXPECT_NE(logged.find("--accessToken ******"), std::string::npos) << logged;
  // The prefetched value is logged by its length only, 12 characters here.
  EXPECT_NE(logged.find("prefetched=<12 characters>"), std::string::npos) << logged;

  // Other accounts never get the agent, whatever the context holds.
  list = build(version, ctx);
  EXPECT_EQ(list[9], "-Dlog4j.configurationFile=" + path(dirs_.versions / "1.20.1" / "log4j2.xml"));
}

TEST_F(Arguments, AVersionWithoutAssetsFailsBeforeAnyGameArgument) {
  auto version = resolve(kModern);
  // Clearing the assets id after resolution makes the build fail with "assets" as the message.
  version.assets.reset();
  auto list =
      build_launch_arguments(version, account::OfflineAccount{"Steve", kUuid, {}}, context());
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().to_record(),
            (Json{{"kind", "InvalidVersionJson"}, {"message", "assets"}}));
}

}  // namespace
}  // namespace brask::launch
