// Every family of game versions launched through --headless with the machine's Java: the
// version files written here in the game's own shapes (old single-line arguments with natives,
// launch-wrapper tweakers of old Forge and LiteLoader, the 1.13-1.16 Forge launcher, the module
// path and ignore list of Forge 1.17+ and NeoForge, Fabric, Quilt), each starting the fake game
// through the loaders' stand-ins; an authentication server's account with the agent; the game's
// own Java runtime. Then a game that ends before it starts fails its launch with its last
// lines, and the next launch of the same launcher starts a new game.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "launcher_run.hpp"
#include "support/fake_game_services.hpp"
#include "support/fake_game_tree.hpp"
#include "support/jar_builder.hpp"
#include "support/java_fixtures.hpp"
#include "support/scoped_env.hpp"

namespace brask {
namespace {

namespace fs = std::filesystem;
namespace fake_tree = testing::fake_tree;
using testing::call_line;
using testing::read_text;
using Texts = std::vector<std::string>;

// The profile id shared by the offline account and the authentication server's profile.
constexpr std::string_view kUuid = "0f6e1c5a-7d1b-4c39-9c0e-3b5e8f2d1a44";
// The pre-1.13 argument line. Every ${...} in it must be replaced before the game sees it, which
// the kJvmNames and kGameNames checks enforce.
constexpr std::string_view kLegacyArguments =
    "--username ${auth_player_name} --version ${version_name} --gameDir ${game_directory} "
    "--assetsDir ${assets_root} --assetIndex ${assets_index_name} --uuid ${auth_uuid} "
    "--accessToken ${auth_access_token} --userProperties ${user_properties} --userType "
    "${user_type}";

// The names of the two value maps: none may reach Java as a bare word.
constexpr std::string_view kJvmNames[] = {
    "natives_directory",
    "launcher_name",
    "launcher_version",
    "classpath_separator",
    "library_directory",
    "version_name",
    "${",
};
// These are compared with whole game arguments only. An argument equal to one of them would mean a
// placeholder was stripped of its ${ } but never filled.
constexpr std::string_view kGameNames[] = {
    "auth_player_name",  "version_name",      "version_type",      "assets_root",
    "game_assets",       "asset_index",       "game_directory",    "auth_uuid",
    "auth_access_token", "auth_session",      "user_properties",   "user_type",
    "resolution_width",  "resolution_height", "assets_index_name",
};

// An offline account: a name, the fixed uuid, and no skin.
Json offline() {
  return {{"type", "Offline"}, {"data", {{"name", "Steve"}, {"uuid", kUuid}, {"skin", nullptr}}}};
}

// An account whose api_root is the fake authlib_injector endpoint. Its access token is a marker
// that must never show up in the launcher's output.
Json yggdrasil(std::string_view api_root) {
  return {{"type", "Yggdrasil"},
          {"data",
           {{"api_root", api_root},
            {"username", "steve@example.com"},
            {"access_token", "s3cr3t-token"},
            {"client_token", "client"},
            {"identifier", "5d0b7e52-0d5f-4c2a-9b3e-6a1c2d3e4f50"},
            {"profile", {{"id", kUuid}, {"name", "Steve"}, {"properties", nullptr}}},
            {"textures", Json::object()},
            {"added_at", 1700000000000}}}};
}

// One launch of the table.
struct Family {
  // Used as the instance name and as the trace label when a check fails.
  std::string label;
  std::string minecraft;
  std::optional<std::string> loader;  // "Forge", "Neoforge", "Fabric", "Quilt"
  // Set whenever loader is set; instance() dereferences it without a check.
  std::optional<std::string> loader_version;
  std::vector<Texts> game_sees;  // runs of arguments the game must get, each as one run
  std::string output_line;       // a line the loader's stand-in prints on the way
  bool natives = false;          // unpacked at launch, before 1.13
  bool agent = false;            // an authentication server's account
  bool own_runtime = false;      // the game's own Java runtime instead of the instance's Java
};

// Each test gets a fresh temporary HOME, and SetUp writes every game version and loader profile
// into it before any launch.
class LaunchFamilies : public ::testing::Test {
 protected:
  // The fake services' endpoints are written into the data folder first. The launcher environment
  // is then built over the temporary folder, and proxy variables are overwritten with the values
  // from without_proxies.
  void SetUp() override {
    services_.write_endpoints(data_);
    env_ = testing::launcher_env(dir_.path());
    for (const auto& [key, value] : testing::ScopedEnv::without_proxies()) env_[key] = value;
    write_versions();
  }

  // The Maven-layout path of a library under data_/libraries, where both helper kinds below write
  // their jars.
  fs::path library_file(std::string_view coordinates) const {
    return data_ / "libraries" / fake_tree::maven_path(coordinates);
  }
  // A library as loader profiles name it: coordinates and a repository.
  Json maven_library(std::string_view coordinates, const std::string& jar) const {
    // The jar is written in place, and the entry gives only a name and a repository URL, with no
    // checksum or size.
    testing::write_text(library_file(coordinates), jar);
    return {{"name", coordinates}, {"url", "https://maven.example.org/"}};
  }
  // A library as the game's own files name it: with its download.
  Json game_library(std::string_view coordinates, const std::string& jar) const {
    // The sha1 and size in the download entry are computed from the same bytes written to disk, so
    // the listed download matches the file.
    testing::write_text(library_file(coordinates), jar);
    std::string path = fake_tree::maven_path(coordinates);
    return {{"downloads",
             {{"artifact",
               {{"path", path},
                {"sha1", fake_tree::sha1_hex(jar)},
                {"size", jar.size()},
                {"url", "https://libraries.example.org/" + path}}}}},
            {"name", coordinates}};
  }
  // A fixture jar whose manifest sets Automatic-Module-Name, so the jar can be placed on the
  // module path under that name.
  static std::string module_jar(std::string_view name, const Texts& groups = {}) {
    return testing::java_fixture_jar(groups, {}, {{"Automatic-Module-Name", std::string(name)}});
  }
  // A jar that holds only the named classes' files, which the launch wrapper looks for.
  static std::string classes_jar(const Texts& classes) {
    testing::JarBuilder jar;
    // Each entry gets only a four-byte body, enough for the file to exist inside the jar.
    for (const auto& name : classes) jar.add(name, "\xCA\xFE\xBA\xBE");
    return jar.bytes();
  }

  // Written as versions/<id>/<id>.json, indented by two; `id` must be a string or the conversion
  // throws.
  void write_version(const Json& version) const {
    std::string id = version["id"];
    testing::write_text(data_ / "versions" / id / (id + ".json"), version.dump(2));
  }
  // A game version: its file, its client jar (the fake game) and its libraries.
  Json game_version(const std::string& id, const std::string& assets, Json libraries) const {
    // The client jar is the fake game fixture, and its sha1 and size go into downloads.client.
    std::string client = testing::java_fixture_jar({"game"});
    testing::write_text(data_ / "versions" / id / (id + ".jar"), client);
    return {{"id", id},
            {"type", "release"},
            {"time", "2020-01-01T00:00:00+00:00"},
            {"releaseTime", "2020-01-01T00:00:00+00:00"},
            {"mainClass", "net.minecraft.client.main.Main"},
            {"libraries", std::move(libraries)},
            {"assetIndex",
             {{"id", assets},
              {"sha1", std::string(40, 'a')},
              {"size", 1},
              {"totalSize", 1},
              {"url", "https://meta.example.org/" + assets + ".json"}}},
            {"assets", assets},
            {"downloads",
             {{"client",
               {{"sha1", fake_tree::sha1_hex(client)},
                {"size", client.size()},
                {"url", "https://files.example.org/" + id + ".jar"}}}}}};
  }
  // Before 1.13: one argument line, natives unpacked at launch (one entry of which would climb
  // out of the natives folder).
  Json legacy_version(const std::string& id, int launcher_version, const std::string& assets) {
    // A natives archive holding a manifest, one native library, and an entry named "../escape.so"
    // whose path leaves the folder it is unpacked into.
    std::string natives = testing::JarBuilder()
                              .add("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n\r\n")
                              .add("liblwjgl.so", "native code\n")
                              .add("../escape.so", "outside\n")
                              .bytes();
    std::string coordinates = "org.lwjgl.lwjgl:lwjgl-platform:2.9.1:natives-linux";
    testing::write_text(library_file(coordinates), natives);
    std::string path = fake_tree::maven_path(coordinates);
    // The platform library picks its classifier per OS through `natives` and excludes META-INF/
    // when unpacking; only the linux classifier has a download.
    Json platform = {
        {"name", "org.lwjgl.lwjgl:lwjgl-platform:2.9.1"},
        {"natives",
         {{"linux", "natives-linux"}, {"osx", "natives-osx"}, {"windows", "natives-windows"}}},
        {"extract", {{"exclude", {"META-INF/"}}}},
        {"downloads",
         {{"classifiers",
           {{"natives-linux",
             {{"path", path},
              {"sha1", fake_tree::sha1_hex(natives)},
              {"size", natives.size()},
              {"url", "https://libraries.example.org/" + path}}}}}}}};
    Json libraries = {game_library("net.sf.jopt-simple:jopt-simple:4.5",
                                   fake_tree::plain_jar("net.sf.jopt-simple:jopt-simple:4.5")),
                      platform};
    Json version = game_version(id, assets, std::move(libraries));
    // The launcher version varies per game: 14 for 1.7.10, 18 for 1.8.9 and 1.12.2.
    version["minimumLauncherVersion"] = launcher_version;
    version["minecraftArguments"] = kLegacyArguments;
    version["javaVersion"] = {{"component", "jre-legacy"}, {"majorVersion", 8}};
    return version;
  }
  // 1.13 and later: argument lists with rules, the class path and natives folder named there.
  Json modern_version(const std::string& id, const std::string& assets) {
    // Three libraries; the third one, natives-linux, is allowed only on Linux by its rule.
    Json libraries = {
        game_library("com.mojang:brigadier:1.1.8", module_jar("brigadier")),
        game_library("org.lwjgl:lwjgl:3.3.1", module_jar("org.lwjgl")),
        game_library("org.lwjgl:lwjgl:3.3.1:natives-linux", module_jar("org.lwjgl.natives")),
    };
    libraries[2]["rules"] = {{{"action", "allow"}, {"os", {{"name", "linux"}}}}};
    Json version = game_version(id, assets, std::move(libraries));
    // The game arguments as a list of separate words, not one line as in legacy versions.
    Json game = {"--username",    "${auth_player_name}",  "--version",   "${version_name}",
                 "--gameDir",     "${game_directory}",    "--assetsDir", "${assets_root}",
                 "--assetIndex",  "${assets_index_name}", "--uuid",      "${auth_uuid}",
                 "--accessToken", "${auth_access_token}", "--clientId",  "${clientid}",
                 "--xuid",        "${auth_xuid}",         "--userType",  "${user_type}",
                 "--versionType", "${version_type}"};
    // --demo is added only under the is_demo_user feature rule.
    game.push_back({{"rules", {{{"action", "allow"}, {"features", {{"is_demo_user", true}}}}}},
                    {"value", "--demo"}});
    Json jvm = Json::array();
    // -XstartOnFirstThread is allowed only on osx.
    jvm.push_back({{"rules", {{{"action", "allow"}, {"os", {{"name", "osx"}}}}}},
                   {"value", {"-XstartOnFirstThread"}}});
    // Each of these placeholder names is listed in kJvmNames, so any of them left unreplaced would
    // fail the test.
    for (const char* text :
         {"-Djava.library.path=${natives_directory}", "-Djna.tmpdir=${natives_directory}",
          "-Dorg.lwjgl.system.SharedLibraryExtractPath=${natives_directory}",
          "-Dminecraft.launcher.brand=${launcher_name}",
          "-Dminecraft.launcher.version=${launcher_version}", "-cp", "${classpath}"}) {
      jvm.push_back(text);
    }
    version["arguments"] = {{"game", game}, {"jvm", jvm}};
    // The java-runtime-gamma component matches the runtime folder in which write_versions puts the
    // recording script.
    version["minimumLauncherVersion"] = 21;
    version["javaVersion"] = {{"component", "java-runtime-gamma"}, {"majorVersion", 17}};
    return version;
  }
  // Forge 1.17+ and NeoForge: the bootstrap on the module path, the rest on the class path
  // but for what the ignore list names.
  // Forge 1.17+ and NeoForge: the bootstrap on the module path, every other library on the
  // class path, a module unless the ignore list names it.
  Json bootstrap_profile(const std::string& id, const std::string& parent, Json game,
                         const std::string& loader_library) const {
    // Every library is written through maven_library, so the bootstrap profile lists none with a
    // download entry.
    return {
        {"id", id},
        {"inheritsFrom", parent},
        {"type", "release"},
        {"mainClass", fake_tree::kBootstrapMain},
        {"arguments", {{"game", std::move(game)}, {"jvm", fake_tree::bootstrap_jvm_arguments()}}},
        {"libraries",
         {maven_library("cpw.mods:bootstraplauncher:1.1.2",
                        module_jar("cpw.mods.bootstraplauncher", {"bootstraplauncher"})),
          maven_library("cpw.mods:securejarhandler:2.1.10",
                        module_jar("cpw.mods.securejarhandler")),
          maven_library(loader_library, module_jar("fmlloader"))}}};
  }

  // Writes six base versions first, then loader profiles that inherit from them, then the game's
  // own runtime script.
  void write_versions() {
    write_version(legacy_version("1.7.10", 14, "1.7.10"));
    write_version(legacy_version("1.8.9", 18, "1.8"));
    write_version(legacy_version("1.12.2", 18, "1.12"));
    write_version(modern_version("1.16.5", "1.16"));
    write_version(modern_version("1.20.1", "5"));
    write_version(modern_version("1.20.4", "12"));

    // One launchwrapper jar is shared by the legacy Forge and LiteLoader profiles.
    std::string wrapper = testing::java_fixture_jar({"launchwrapper"});
    // Old Forge's installer wrote the launcher version with a fraction.
    Json legacy_forge = {
        {"id", "1.7.10-forge-10.13.4.1614-1.7.10"},
        {"inheritsFrom", "1.7.10"},
        {"minimumLauncherVersion", 14.0},
        {"mainClass", "net.minecraft.launchwrapper.Launch"},
        {"minecraftArguments",
         std::string(kLegacyArguments) + " --tweakClass cpw.mods.fml.common.launcher.FMLTweaker"},
        {"libraries",
         {maven_library("net.minecraftforge:forge:1.7.10-10.13.4.1614-1.7.10",
                        classes_jar({"cpw/mods/fml/common/launcher/FMLTweaker.class"})),
          maven_library("net.minecraft:launchwrapper:1.12", wrapper)}}};
    // The check below makes sure the written JSON still holds the fractional form 14.0, so the
    // launcher is really fed that shape.
    write_version(legacy_forge);
    ASSERT_NE(read_text(data_ / "versions/1.7.10-forge-10.13.4.1614-1.7.10" /
                        "1.7.10-forge-10.13.4.1614-1.7.10.json")
                  .find("\"minimumLauncherVersion\": 14.0"),
              std::string::npos);

    // LiteLoader over the game, Forge over LiteLoader: both tweakers in the starting profile.
    write_version({{"id", "1.12.2-LiteLoader1.12.2"},
                   {"inheritsFrom", "1.12.2"},
                   {"mainClass", "net.minecraft.launchwrapper.Launch"},
                   {"minecraftArguments",
                    std::string(kLegacyArguments) +
                        " --tweakClass com.mumfrey.liteloader.launch.LiteLoaderTweaker"},
                   {"libraries",
                    {maven_library("com.mumfrey:liteloader:1.12.2-SNAPSHOT",
                                   classes_jar({"com/mumfrey/liteloader/launch/"
                                                "LiteLoaderTweaker.class"})),
                     maven_library("net.minecraft:launchwrapper:1.12", wrapper)}}});
    // This Forge profile inherits from the LiteLoader profile and repeats its tweaker before its
    // own. The family expects both, in that order, as one run.
    write_version({{"id", "1.12.2-forge-14.23.5.2859"},
                   {"inheritsFrom", "1.12.2-LiteLoader1.12.2"},
                   {"mainClass", "net.minecraft.launchwrapper.Launch"},
                   {"minecraftArguments",
                    std::string(kLegacyArguments) +
                        " --tweakClass com.mumfrey.liteloader.launch.LiteLoaderTweaker"
                        " --tweakClass net.minecraftforge.fml.common.launcher.FMLTweaker"},
                   {"libraries",
                    {maven_library("net.minecraftforge:forge:1.12.2-14.23.5.2859",
                                   classes_jar({"net/minecraftforge/fml/common/launcher/"
                                                "FMLTweaker.class"}))}}});

    // Forge 1.13-1.16 starts through modlauncher. Its profile adds only game arguments and
    // libraries that carry downloads.
    write_version(
        {{"id", "1.16.5-forge-36.2.39"},
         {"inheritsFrom", "1.16.5"},
         {"mainClass", "cpw.mods.modlauncher.Launcher"},
         {"arguments",
          {{"game",
            {"--launchTarget", "fmlclient", "--fml.forgeVersion", "36.2.39", "--fml.mcVersion",
             "1.16.5", "--fml.forgeGroup", "net.minecraftforge", "--fml.mcpVersion",
             "20210115.111550"}}}},
         {"libraries",
          {game_library("cpw.mods:modlauncher:8.1.3", testing::java_fixture_jar({"modlauncher"})),
           game_library("net.minecraftforge:forge:1.16.5-36.2.39:launcher",
                        fake_tree::plain_jar("forge"))}}});

    // Forge 1.20.1 and NeoForge below share bootstrap_profile and differ in their game arguments
    // and loader library.
    write_version(bootstrap_profile(
        "1.20.1-forge-47.2.0", "1.20.1",
        {"--launchTarget", "forgeclient", "--fml.forgeVersion", "47.2.0", "--fml.mcVersion",
         "1.20.1", "--fml.forgeGroup", "net.minecraftforge", "--fml.mcpVersion", "20230612.114412"},
        "net.minecraftforge:fmlloader:1.20.1-47.2.0"));
    // NeoForge puts --launchTarget last, after its own version arguments.
    write_version(bootstrap_profile(
        "neoforge-20.4.237", "1.20.4",
        {"--fml.neoForgeVersion", "20.4.237", "--fml.fmlVersion", "2.0.17", "--fml.mcVersion",
         "1.20.4", "--fml.neoFormVersion", "20231207.154220", "--launchTarget", "forgeclient"},
        "net.neoforged.fancymodloader:loader:2.0.17"));

    // Fabric's single JVM argument contains spaces before and after the class name and is one
    // element of the list.
    write_version(
        {{"id", "fabric-loader-0.15.7-1.20.1"},
         {"inheritsFrom", "1.20.1"},
         {"type", "release"},
         {"mainClass", "net.fabricmc.loader.impl.launch.knot.KnotClient"},
         {"arguments",
          {{"game", Json::array()}, {"jvm", {"-DFabricMcEmu= net.minecraft.client.main.Main "}}}},
         {"libraries",
          {maven_library("net.fabricmc:fabric-loader:0.15.7",
                         testing::java_fixture_jar({"fabric"})),
           maven_library("net.fabricmc:intermediary:1.20.1",
                         fake_tree::plain_jar("net.fabricmc:intermediary:1.20.1"))}}});
    // Quilt has empty argument lists and a single loader library.
    write_version({{"id", "quilt-loader-0.26.0-1.20.1"},
                   {"inheritsFrom", "1.20.1"},
                   {"type", "release"},
                   {"mainClass", "org.quiltmc.loader.impl.launch.knot.KnotClient"},
                   {"arguments", {{"game", Json::array()}, {"jvm", Json::array()}}},
                   {"libraries",
                    {maven_library("org.quiltmc:quilt-loader:0.26.0",
                                   testing::java_fixture_jar({"quilt"}))}}});

    // The game's own runtime: notes that it ran, then runs the machine's Java.
    auto runtime_java = data_ / "runtime/linux_amd64/java-runtime-gamma/bin/java";
    // The script appends "ran" to the note file, then replaces itself with the machine's Java,
    // passing every argument unchanged.
    testing::write_text(runtime_java, "#!/bin/sh\necho ran >> '" + runtime_note().string() +
                                          "'\nexec '" + testing::java_executable().string() +
                                          "' \"$@\"\n");
    // owner_all replaces the file's permissions with owner read, write and execute, which the
    // script needs in order to be run.
    fs::permissions(runtime_java, fs::perms::owner_all);
  }

  fs::path runtime_note() const { return dir_ / "own-runtime-ran"; }

  // With own_runtime set, instance-specific settings are off and java_path is left out. Otherwise
  // java_path is the machine's Java.
  Json instance(const std::string& id, const Family& family) const {
    Json runtime = {{"minecraft", family.minecraft}};
    if (family.loader) {
      runtime["mod_loader_type"] = *family.loader;
      runtime["mod_loader_version"] = *family.loader_version;
    }
    Json launch = {{"enable_instance_specific_settings", !family.own_runtime}};
    if (!family.own_runtime) launch["java_path"] = testing::java_executable().string();
    return {{"config", {{"name", family.label}, {"runtime", runtime}, {"launch_config", launch}}},
            {"installed", true},
            {"id", id},
            {"last_played", nullptr},
            {"has_background", false}};
  }
  // Fixes memory at 512 with auto memory off and file checks skipped. These three are set after
  // the caller's launch fields, so the caller cannot change them.
  static Json config(Json account, Json launch = Json::object()) {
    launch["auto_memory"] = false;
    launch["max_memory"] = 512;
    launch["skip_check_files"] = true;
    return {{"current_account", std::move(account)}, {"language", "en_us"}, {"launch", launch}};
  }
  // Makes the instance folder and the call. For example, id 3 gives instance "i3" and channel
  // "__CHANNEL__:3".
  std::string spawn(int id, const Json& account, const Family& family, Json launch = {}) {
    std::string instance_id = "i" + std::to_string(id);
    fs::create_directories(data_ / "instances" / instance_id);
    // A null `launch` becomes an empty object before config() adds its fields.
    return call_line(id, "plugin:launch|cmd_spawn_launch_task",
                     {{"config", config(account, launch.is_null() ? Json::object() : launch)},
                      {"instance", instance(instance_id, family)},
                      {"channel", "__CHANNEL__:" + std::to_string(id)}});
  }
  // The fake game writes its arguments and properties to this file in the instance folder. Null
  // means the game never got that far.
  Json game_run(int id) const {
    auto file = data_ / "instances" / ("i" + std::to_string(id)) / "fake-game-run.json";
    if (!fs::exists(file)) return nullptr;
    return Json::parse(read_text(file));
  }
  // Whether the game of `pid` said that it started: the line that moves the launch's stage to
  // LogLwjglVersion, as the monitor read it (the answer may come before the channel shows it).
  static bool started(const testing::Run& run, const Json& pid) {
    // The monitor's log line is prefixed with the pid as JSON text, so pid 4242 gives "[4242]
    // [12:00:00] ..."; it must appear exactly once.
    return run.log_count(
               "[" + pid.dump() +
               "] [12:00:00] [Render thread/INFO]: Backend library: LWJGL version 3.3.1") == 1;
  }

  testing::TempDir dir_;
  // Declared after dir_ on purpose: members are initialized in declaration order, so dir_ already
  // exists here.
  fs::path data_ = dir_ / "home/.brask";
  // The fake services are set up to serve one asset object.
  testing::FakeGameServices services_{{.asset_objects = 1}};
  testing::Environment env_;
};

TEST_F(LaunchFamilies, EveryFamilyStartsWithArgumentsJavaTakesAsTheyAre) {
  // Each entry is positional: label, minecraft, loader, loader version, game_sees, output_line,
  // then natives, agent and own_runtime. Fields left out keep their defaults.
  const Family families[] = {
      {"1.7.10 with an authentication server's account",
       "1.7.10",
       {},
       {},
       {{"--version", "1.7.10"}, {"--userProperties", "{}"}, {"--userType", "mojang"}},
       "[fake agent] authentication server: ",
       true,
       true},
      {"1.7.10 Forge",
       "1.7.10",
       "Forge",
       "10.13.4.1614-1.7.10",
       {{"--version", "1.7.10-forge-10.13.4.1614-1.7.10"},
        {"--tweakClass", "cpw.mods.fml.common.launcher.FMLTweaker"}},
       "[LaunchWrapper] Loading tweak class name cpw.mods.fml.common.launcher.FMLTweaker",
       true},
      {"1.8.9", "1.8.9", {}, {}, {{"--version", "1.8.9"}, {"--assetIndex", "1.8"}}, "", true},
      {"1.12.2 Forge with LiteLoader",
       "1.12.2",
       "Forge",
       "14.23.5.2859",
       {{"--tweakClass", "com.mumfrey.liteloader.launch.LiteLoaderTweaker", "--tweakClass",
         "net.minecraftforge.fml.common.launcher.FMLTweaker"}},
       "[LaunchWrapper] Loading tweak class name net.minecraftforge.fml.common.launcher.FMLTweaker",
       true},
      {"1.16.5 Forge",
       "1.16.5",
       "Forge",
       "36.2.39",
       {{"--launchTarget", "fmlclient"}, {"--version", "1.16.5-forge-36.2.39"}},
       "[modlauncher] Launching target 'fmlclient'"},
      {"1.20.1 Forge",
       "1.20.1",
       "Forge",
       "47.2.0",
       {{"--version", "1.20.1-forge-47.2.0"}, {"--launchTarget", "forgeclient"}},
       "[bootstraplauncher] Class path sorted, starting the game"},
      {"NeoForge",
       "1.20.4",
       "Neoforge",
       "20.4.237",
       {{"--version", "neoforge-20.4.237"}, {"--launchTarget", "forgeclient"}},
       "[bootstraplauncher] Class path sorted, starting the game"},
      {"Fabric",
       "1.20.1",
       "Fabric",
       "0.15.7",
       {{"--version", "fabric-loader-0.15.7-1.20.1"}},
       "Loading Minecraft with Fabric Loader"},
      {"Quilt",
       "1.20.1",
       "Quilt",
       "0.26.0",
       {{"--version", "quilt-loader-0.26.0-1.20.1"}},
       "Loading Minecraft with Quilt Loader"},
      {"1.20.1 on the game's own runtime",
       "1.20.1",
       {},
       {},
       {{"--version", "1.20.1"}},
       "",
       false,
       false,
       true},
  };
  // The authentication server account points at the fake services' authlib_injector endpoint.
  auto api_root = services_.url("authlib_injector", "/yggdrasil");
  // One launcher process runs every family in turn.
  testing::ChildProcess launcher({testing::launcher_binary(), "--headless"}, env_);
  int id = 0;
  for (const auto& family : families) {
    ++id;
    // Each launch waits for its answer before the next is sent, so the answers never interleave.
    launcher.write(spawn(id, family.agent ? yggdrasil(api_root) : offline(), family));
    ASSERT_TRUE(testing::wait_for_answer(launcher, id)) << family.label << launcher.err();
  }
  launcher.close_input();
  // Closing input ends the session, and up to 20 seconds are allowed for the process to exit.
  ASSERT_EQ(launcher.wait(std::chrono::seconds(20)), 0) << launcher.err();
  auto run = testing::read_run(launcher);

  // Walks the same table again, so the ids match those given to the spawns above.
  id = 0;
  for (const auto& family : families) {
    ++id;
    SCOPED_TRACE(family.label);
    const Json* answer = run.answer(id);
    ASSERT_NE(answer, nullptr);
    ASSERT_TRUE((*answer)["ok"].get<bool>()) << answer->dump();
    // A successful launch answers with the game's pid, which started() looks up in the logs.
    ASSERT_TRUE((*answer)["value"].is_number_unsigned());
    EXPECT_TRUE(started(run, (*answer)["value"]));
    Json game = game_run(id);
    ASSERT_FALSE(game.is_null());
    Texts args = game["args"];
    // std::search needs each expected run to appear contiguously. For example, {"--version",
    // "1.7.10"} needs "1.7.10" directly after "--version".
    for (const auto& expected : family.game_sees) {
      EXPECT_NE(std::search(args.begin(), args.end(), expected.begin(), expected.end()), args.end())
          << Json(expected) << " in " << game["args"];
    }
    // Gathers everything Java was given: JVM arguments, game arguments and the class path
    // property.
    Texts seen = game["jvm"];
    seen.insert(seen.end(), args.begin(), args.end());
    seen.push_back(game["properties"]["java.class.path"]);
    for (const auto& argument : seen) {
      // No argument may carry a double quote, a JVM value name, or "${".
      EXPECT_EQ(argument.find('"'), std::string::npos) << argument;
      for (auto name : kJvmNames) EXPECT_EQ(argument.find(name), std::string::npos) << argument;
    }
    for (const auto& argument : args) {
      // Game value names are checked only for whole-argument equality, since words like
      // "version_name" may appear inside real values.
      for (auto name : kGameNames) EXPECT_NE(argument, name);
    }
    // An empty output_line means the family is not expected to print anything in particular.
    if (!family.output_line.empty()) {
      EXPECT_TRUE(std::any_of(run.logs.begin(), run.logs.end(), [&](const std::string& line) {
        return line.find(family.output_line) != std::string::npos;
      })) << family.output_line;
    }
    if (family.natives) {
      // The natives are unpacked where the game is told to look, and nothing climbed out.
      fs::path natives = game["properties"]["java.library.path"].get<std::string>();
      EXPECT_EQ(read_text(natives / "liblwjgl.so"), "native code\n");
      EXPECT_FALSE(fs::exists(natives.parent_path() / "escape.so"));
    }
  }
  // The authentication token never appears in the launcher's standard output.
  EXPECT_EQ(run.result.out.find("s3cr3t-token"), std::string::npos);
  // Exactly one "ran" line: the own-runtime family is the only launch that went through the
  // script.
  EXPECT_EQ(read_text(runtime_note()), "ran\n") << "only the launch that asked for it";
  // At least one skip message; each family with natives unpacks the same archive, so the message
  // may appear more than once.
  EXPECT_GT(
      run.log_count("Skipped the entry \"../escape.so\" of the natives archive " +
                    library_file("org.lwjgl.lwjgl:lwjgl-platform:2.9.1:natives-linux").string() +
                    ", which would leave the natives folder"),
      0u);
}

// A game that cannot start is a failed launch, said at once with the game's last words; it
// leaves nothing behind that a later launch would answer instead of starting its own game.
TEST_F(LaunchFamilies, AGameThatEndsBeforeItStartsFailsAndTheNextLaunchStartsANewGame) {
  // Plain 1.20.1 with no loader and nothing expected; only the extra launch settings vary below.
  const Family vanilla{"1.20.1", "1.20.1", {}, {}, {}, ""};
  testing::ChildProcess launcher({testing::launcher_binary(), "--headless"}, env_);
  // The JVM refuses an option it does not know and exits with 1.
  launcher.write(spawn(1, offline(), vanilla, {{"extra_jvm_args", "-XX:+NoSuchOption"}}));
  // Each answer is awaited before the next spawn, so a failed launch is settled before the good
  // one after it starts.
  ASSERT_TRUE(testing::wait_for_answer(launcher, 1)) << launcher.err();
  // A good launch straight after the failed one, in the same process.
  launcher.write(spawn(2, offline(), vanilla));
  ASSERT_TRUE(testing::wait_for_answer(launcher, 2)) << launcher.err();
  // A wrap command the shell cannot find, then a good launch again.
  launcher.write(spawn(3, offline(), vanilla, {{"wrap_command", "no-such-wrapper --flag"}}));
  ASSERT_TRUE(testing::wait_for_answer(launcher, 3)) << launcher.err();
  launcher.write(spawn(4, offline(), vanilla));
  ASSERT_TRUE(testing::wait_for_answer(launcher, 4)) << launcher.err();
  launcher.close_input();
  ASSERT_EQ(launcher.wait(std::chrono::seconds(20)), 0) << launcher.err();
  auto run = testing::read_run(launcher);

  // The first launch answers with an error object: kind GameExitedEarly, plus the exit status and
  // the game's last lines.
  Json refused = run.error(1);
  EXPECT_EQ(refused["kind"], "GameExitedEarly");
  EXPECT_EQ(refused["message"]["status"], "exit code: 1");
  Texts lines = refused["message"]["lines"];
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Unrecognized VM option 'NoSuchOption'"),
            lines.end())
      << refused;
  EXPECT_NE(
      std::find(lines.begin(), lines.end(), "Error: Could not create the Java Virtual Machine."),
      lines.end())
      << refused;
  Json unwrapped = run.error(3);
  EXPECT_EQ(unwrapped["kind"], "GameExitedEarly");
  // The status is 127, the code a POSIX shell exits with when the command is not found.
  EXPECT_EQ(unwrapped["message"]["status"], "exit code: 127");
  // Neither failed launch got as far as the fake game writing its record.
  EXPECT_FALSE(game_run(1).is_object());
  EXPECT_FALSE(game_run(3).is_object());

  // Each good launch answers its own game, which ran.
  for (int good : {2, 4}) {
    EXPECT_TRUE(run.value(good).is_number_unsigned()) << good;
    EXPECT_TRUE(game_run(good).is_object()) << good;
    EXPECT_TRUE(started(run, run.value(good))) << good;
  }
  // The two good launches answer different pids, so the later one started its own game.
  EXPECT_NE(run.value(2), run.value(4));
  // Exactly one exit-code-1 error is logged; the failed wrapper launch exited with 127.
  EXPECT_EQ(run.log_count("[launch][ERROR] The game exited before it started: exit code: 1"), 1u);
}

}  // namespace
}  // namespace brask
