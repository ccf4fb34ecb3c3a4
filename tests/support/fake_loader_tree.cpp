// The mod-loader services of the fake game services: the Fabric and Quilt metadata with their
// loader profiles and jars, and the Forge and NeoForge repositories with version lists and
// installers that really install (see java/README.md).
#include <fmt/format.h>

#include "support/fake_game_tree.hpp"
#include "support/jar_builder.hpp"
#include "support/java_fixtures.hpp"

namespace brask::testing::fake_tree {
namespace {

// One fixed timestamp for every loader profile and legacy version, so the served metadata is the
// same on every run.
constexpr std::string_view kLoaderTime = "2024-01-01T00:00:00+00:00";

// A loader's profile: a version file that inherits from the game version.
Json loader_profile(std::string_view id, std::string_view game, std::string_view main_class,
                    Json libraries, Json arguments) {
  // inheritsFrom names the game version this profile builds on; the libraries and arguments passed
  // in are moved into the result.
  return {{"id", id},
          {"inheritsFrom", game},
          {"releaseTime", kLoaderTime},
          {"time", kLoaderTime},
          {"type", "release"},
          {"mainClass", main_class},
          {"arguments", std::move(arguments)},
          {"libraries", std::move(libraries)}};
}

// A library given only as a Maven coordinate plus the service's /maven/ base address, with no
// downloads section.
Json maven_library(const Tree& tree, std::string_view service, std::string_view name) {
  return {{"name", name}, {"url", tree.url(service, "/maven/")}};
}

// Publishes three Fabric loader versions for the release game. Each gets a jar, an entry in the
// loader list and a profile at /v2/versions/loader/<game>/<version>/profile/json. All of them
// share one intermediary jar and one knot fixture jar.
void add_fabric(Tree& tree) {
  const std::string game(fake_game::kRelease);
  auto intermediary = "net.fabricmc:intermediary:" + game;
  tree.add("fabric_meta", "/maven/" + maven_path(intermediary), plain_jar(intermediary),
           "application/java-archive");
  // The same fixture jar is served under every loader coordinate.
  std::string knot = java_fixture_jar({"fabric"});
  Json list = Json::array();
  // Newest first, as the service lists them.
  int build = 3;
  for (std::string_view version : std::initializer_list<std::string_view>{
           "0.16.0-beta.1", fake_game::kFabricLoader, "0.14.21"}) {
    auto loader = fmt::format("net.fabricmc:fabric-loader:{}", version);
    tree.add("fabric_meta", "/maven/" + maven_path(loader), knot, "application/java-archive");
    // A version counts as stable when it holds no '-', so 0.16.0-beta.1 is listed unstable and
    // 0.14.21 stable.
    list.push_back(
        {{"loader",
          {{"separator", "."},
           {"build", build--},
           {"maven", loader},
           {"version", version},
           {"stable", version.find('-') == std::string_view::npos}}},
         {"intermediary", {{"maven", intermediary}, {"version", game}, {"stable", true}}},
         {"launcherMeta",
          {{"version", 1},
           {"libraries",
            {{"client", Json::array()},
             {"common", Json::array({maven_library(tree, "fabric_meta", intermediary)})},
             {"server", Json::array()}}},
           {"mainClass",
            {{"client", "net.fabricmc.loader.impl.launch.knot.KnotClient"},
             {"server", "net.fabricmc.loader.impl.launch.knot.KnotServer"}}}}}});
    // For example, version 0.14.21 gives fabric-loader-0.14.21-<game>.
    auto id = fmt::format("fabric-loader-{}-{}", version, game);
    tree.add_json("fabric_meta",
                  fmt::format("/v2/versions/loader/{}/{}/profile/json", game, version),
                  loader_profile(id, game, "net.fabricmc.loader.impl.launch.knot.KnotClient",
                                 {maven_library(tree, "fabric_meta", intermediary),
                                  maven_library(tree, "fabric_meta", loader)},
                                 {{"game", Json::array()},
                                  {"jvm", {"-DFabricMcEmu= net.minecraft.client.main.Main "}}}));
  }
  // The list is served only after the loop has filled it with all three entries.
  tree.add_json("fabric_meta", "/v2/versions/loader/" + game, list);
}

// Quilt follows the Fabric pattern with five versions under /v3. Both the hashed and the
// intermediary mapping jars are served, and the launcherMeta common libraries name the hashed one.
void add_quilt(Tree& tree) {
  const std::string game(fake_game::kRelease);
  auto hashed = "org.quiltmc:hashed:" + game;
  auto intermediary = "net.fabricmc:intermediary:" + game;
  // Each mapping jar is served under /maven/ at the path derived from its coordinate.
  for (const auto& name : {hashed, intermediary}) {
    tree.add("quilt_meta", "/maven/" + maven_path(name), plain_jar(name),
             "application/java-archive");
  }
  std::string knot = java_fixture_jar({"quilt"});
  Json list = Json::array();
  // Not in version order: the launcher sorts them.
  std::uint32_t build = 5;
  for (std::string_view version : std::initializer_list<std::string_view>{
           "0.20.0", "0.9.0", "0.26.0-beta.1", fake_game::kQuiltLoader, "0.10.0"}) {
    auto loader = fmt::format("org.quiltmc:quilt-loader:{}", version);
    tree.add("quilt_meta", "/maven/" + maven_path(loader), knot, "application/java-archive");
    // The entry is built up key by key so that the hashed mappings can be left out for one
    // version.
    Json entry = {
        {"loader",
         {{"separator", "."}, {"build", build--}, {"maven", loader}, {"version", version}}}};
    // The oldest loader predates the hashed mappings.
    if (version != "0.9.0") entry["hashed"] = {{"maven", hashed}, {"version", game}};
    entry["intermediary"] = {{"maven", intermediary}, {"version", game}};
    entry["launcherMeta"] = {
        {"version", 1},
        {"libraries",
         {{"client", Json::array()},
          {"common", Json::array({maven_library(tree, "quilt_meta", hashed)})},
          {"server", Json::array()}}},
        {"mainClass",
         {{"client", "org.quiltmc.loader.impl.launch.knot.KnotClient"},
          {"server", "org.quiltmc.loader.impl.launch.knot.KnotServer"},
          {"serverLauncher", "org.quiltmc.loader.impl.launch.server.QuiltServerLauncher"}}}};
    list.push_back(entry);
    auto id = fmt::format("quilt-loader-{}-{}", version, game);
    // Unlike Fabric's, this profile lists the loader first, then hashed and intermediary, and has
    // no JVM arguments.
    tree.add_json("quilt_meta",
                  fmt::format("/v3/versions/loader/{}/{}/profile/json", game, version),
                  loader_profile(id, game, "org.quiltmc.loader.impl.launch.knot.KnotClient",
                                 {maven_library(tree, "quilt_meta", loader),
                                  maven_library(tree, "quilt_meta", hashed),
                                  maven_library(tree, "quilt_meta", intermediary)},
                                 {{"game", Json::array()}, {"jvm", Json::array()}}));
  }
  tree.add_json("quilt_meta", "/v3/versions/loader/" + game, list);
}

// Renders every behaviour field as one key=value line; each installer packs this text into its jar
// as fake-installer.properties.
std::string behaviour_properties(const FakeInstallerBehaviour& b) {
  return fmt::format(
      "result={}\nsuccess_line={}\nexit_code={}\ninvalid_utf8={}\nnoise_bytes={}\nhang={}\n",
      b.result, b.success_line, b.exit_code, b.invalid_utf8, b.noise_bytes, b.hang);
}

}  // namespace

// The JVM arguments shared by the Forge and NeoForge profiles. The module path holds
// bootstraplauncher and securejarhandler joined by ${classpath_separator}. The ${...} placeholders
// stay unexpanded in the profile.
Json bootstrap_jvm_arguments() {
  // These coordinates must match the ones bootstrap_libraries serves, or the module path would
  // point at jars that no library entry provides.
  std::string bootstrap = "${library_directory}/" + maven_path("cpw.mods:bootstraplauncher:1.1.2");
  std::string handler = "${library_directory}/" + maven_path("cpw.mods:securejarhandler:2.1.10");
  return {"-Djava.net.preferIPv6Addresses=system",
          "-DignoreList=bootstraplauncher,securejarhandler,asm-commons,asm-util,asm-analysis,"
          "asm-tree,asm,JarJarFileSystems,client-extra,fmlcore,javafmllanguage,lowcodelanguage,"
          "mclanguage,forge-,neoforge-,${version_name}.jar",
          "-DlibraryDirectory=${library_directory}",
          "-p",
          bootstrap + "${classpath_separator}" + handler,
          "--add-modules",
          "ALL-MODULE-PATH",
          "--add-opens",
          "java.base/java.util.jar=cpw.mods.securejarhandler",
          "--add-exports",
          "java.base/sun.security.util=cpw.mods.securejarhandler"};
}

namespace {

// Adds the two bootstrap jars on `service` through library() and returns their entries. The
// Automatic-Module-Name attribute gives bootstraplauncher the module name
// cpw.mods.bootstraplauncher when it is placed on the module path.
Json bootstrap_libraries(Tree& tree, std::string_view service) {
  return Json::array(
      {library(tree, service, "cpw.mods:bootstraplauncher:1.1.2",
               java_fixture_jar({"bootstraplauncher"}, {},
                                {{"Automatic-Module-Name", "cpw.mods.bootstraplauncher"}})),
       library(tree, service, "cpw.mods:securejarhandler:2.1.10",
               plain_jar("cpw.mods:securejarhandler:2.1.10"))});
}

// Serves a jar at `path` on the server with its SHA-1 beside it.
void add_with_sha1(Tree& tree, const std::string& path, std::string bytes) {
  // The .sha1 is computed before bytes is moved into the jar entry; swapping the two lines would
  // hash a moved-from string.
  tree.files[path + ".sha1"] = {sha1_hex(bytes), "text/plain"};
  tree.files[path] = {std::move(bytes), "application/java-archive"};
}

}  // namespace

void add_fabric_and_quilt(Tree& tree) {
  add_fabric(tree);
  add_quilt(tree);
}

// Builds a modern Forge installer jar. It holds install_profile.json, a version.json whose main
// class is kBootstrapMain and whose libraries are registered on forge_maven through library(), the
// universal jar under maven/, and the behaviour properties.
std::string forge_installer(Tree& tree, std::string_view game, std::string_view forge,
                            const FakeInstallerBehaviour& behaviour) {
  // For example, game 1.20.1 and forge 47.2.0 give the full version 1.20.1-47.2.0 and the id
  // 1.20.1-forge-47.2.0.
  auto full = fmt::format("{}-{}", game, forge);
  auto id = fmt::format("{}-forge-{}", game, forge);
  auto universal = fmt::format("net.minecraftforge:forge:{}:universal", full);
  std::string universal_jar = plain_jar(universal);
  // The installer writes the universal jar itself, so its entry has no address (as a real
  // installer's version file has it); the other library is fetched.
  Json written = library(tree, "forge_maven", universal, universal_jar);
  written["downloads"]["artifact"]["url"] = "";
  Json libraries = bootstrap_libraries(tree, "forge_maven");
  libraries.push_back(library(tree, "forge_maven",
                              fmt::format("net.minecraftforge:fmlloader:{}", full),
                              plain_jar("net.minecraftforge:fmlloader:" + full)));
  libraries.push_back(written);
  Json version = loader_profile(
      id, game, kBootstrapMain, libraries,
      {{"game",
        {"--launchTarget", "forgeclient", "--fml.forgeVersion", forge, "--fml.mcVersion", game}},
       {"jvm", bootstrap_jvm_arguments()}});
  // A spec 1 profile pointing at /version.json inside the jar, with the forge coordinate as its
  // path and an empty library list.
  Json profile = {{"spec", 1},
                  {"profile", "forge"},
                  {"version", id},
                  {"minecraft", game},
                  {"json", "/version.json"},
                  {"path", "net.minecraftforge:forge:" + full},
                  {"libraries", Json::array()}};
  // The same universal_jar bytes go into the library entry and into the installer under
  // maven/<path>.
  return java_fixture_jar(
      {"forge", "installer_support"},
      {JarEntry("install_profile.json", profile.dump(2)), JarEntry("version.json", version.dump(2)),
       JarEntry("maven/" + maven_path(universal), universal_jar),
       JarEntry("fake-installer.properties", behaviour_properties(behaviour))});
}

// Nothing is added to the tree here. The universal jar sits at the installer's top level under the
// name given in install.filePath, and versionInfo uses the old form: one minecraftArguments string
// and a single library named only by coordinate.
std::string legacy_forge_installer(Tree&, std::string_view game, std::string_view forge,
                                   const FakeInstallerBehaviour& behaviour) {
  auto full = fmt::format("{}-{}", game, forge);
  auto universal_file = fmt::format("forge-{}-universal.jar", full);
  Json profile = Json::object();
  // "install" comes first and the versionInfo's "id" is its only one: the sections and fields a
  // launcher may rewrite are each found once.
  profile["install"] = {{"profileName", "Forge"},
                        {"target", fmt::format("{}-Forge{}", game, forge)},
                        {"path", "net.minecraftforge:forge:" + full},
                        {"version", "Forge " + full},
                        {"filePath", universal_file},
                        {"minecraft", game}};
  // For example, game 1.7.10 and forge 10.13.4.1614 give the id 1.7.10-Forge10.13.4.1614, the same
  // string as install.target.
  profile["versionInfo"] = {
      {"id", fmt::format("{}-Forge{}", game, forge)},
      {"time", kLoaderTime},
      {"releaseTime", kLoaderTime},
      {"type", "release"},
      {"minecraftArguments",
       "--username ${auth_player_name} --version ${version_name} --gameDir ${game_directory} "
       "--assetsDir ${assets_root} --assetIndex ${assets_index_name} --uuid ${auth_uuid} "
       "--accessToken ${auth_access_token} --userProperties ${user_properties} --userType "
       "${user_type} --tweakClass cpw.mods.fml.common.launcher.FMLTweaker"},
      {"mainClass", "net.minecraft.client.main.Main"},
      {"inheritsFrom", game},
      {"jar", game},
      {"libraries", {{{"name", "net.minecraftforge:forge:" + full}}}}};
  return java_fixture_jar({"forge_legacy", "installer_support"},
                          {JarEntry("install_profile.json", profile.dump(2)),
                           JarEntry(universal_file, plain_jar("net.minecraftforge:forge:" + full)),
                           JarEntry("fake-installer.properties", behaviour_properties(behaviour))});
}

// Takes the NeoForge version before the game version, the reverse of forge_installer. The id is
// neoforge-<version> with no game in it, and the universal library is registered on neoforge_maven
// with "/releases" passed to library().
std::string neoforge_installer(Tree& tree, std::string_view neoforge, std::string_view game,
                               const FakeInstallerBehaviour& behaviour) {
  auto id = fmt::format("neoforge-{}", neoforge);
  auto universal = fmt::format("net.neoforged:neoforge:{}:universal", neoforge);
  std::string universal_jar = plain_jar(universal);
  Json libraries = bootstrap_libraries(tree, "neoforge_maven");
  libraries.push_back(library(tree, "neoforge_maven", universal, universal_jar, "/releases"));
  Json version = loader_profile(id, game, kBootstrapMain, libraries,
                                {{"game",
                                  {"--launchTarget", "forgeclient", "--fml.neoForgeVersion",
                                   neoforge, "--fml.mcVersion", game}},
                                 {"jvm", bootstrap_jvm_arguments()}});
  // Unlike the Forge profile, this one has neither a path nor a libraries key.
  Json profile = {{"spec", 1},
                  {"profile", "NeoForge"},
                  {"version", id},
                  {"minecraft", game},
                  {"json", "/version.json"}};
  // The Main-Class manifest attribute lets the installer jar be started with java -jar.
  return java_fixture_jar(
      {"neoforge", "installer_support"},
      {JarEntry("install_profile.json", profile.dump(2)), JarEntry("version.json", version.dump(2)),
       JarEntry("maven/" + maven_path(universal), universal_jar),
       JarEntry("fake-installer.properties", behaviour_properties(behaviour))},
      {{"Main-Class", "net.neoforged.installer.Main"}});
}

// Serves the Forge version list, two Forge installers with their .sha1 files, and two NeoForge
// version lists with one installer. All three installers use a default-constructed
// FakeInstallerBehaviour.
void add_forge_and_neoforge(Tree& tree) {
  const std::string game(fake_game::kRelease);
  const std::string old_game(fake_game::kOldRelease);
  // The metadata maps each game version to full versions of the form <game>-<forge>, so kForge and
  // kLegacyForge each appear among other versions of the same game.
  tree.add_json(
      "forge_maven", "/net/minecraftforge/forge/maven-metadata.json",
      {{old_game,
        {old_game + "-10.13.2.1291", old_game + "-" + std::string(fake_game::kLegacyForge)}},
       {game, {game + "-47.0.1", game + "-47.10.0", game + "-" + std::string(fake_game::kForge)}}});
  add_with_sha1(tree, FakeGameServices::forge_installer_path(game, fake_game::kForge),
                forge_installer(tree, game, fake_game::kForge, {}));
  add_with_sha1(tree, FakeGameServices::forge_installer_path(old_game, fake_game::kLegacyForge),
                legacy_forge_installer(tree, old_game, fake_game::kLegacyForge, {}));

  // The net/neoforged/forge list holds game-prefixed versions, while the neoforge list holds bare
  // ones.
  tree.add_json("neoforge_maven", "/api/maven/versions/releases/net/neoforged/forge",
                {{"isSnapshot", false}, {"versions", {game + "-47.1.3", game + "-47.1.79"}}});
  tree.add_json(
      "neoforge_maven", "/api/maven/versions/releases/net/neoforged/neoforge",
      {{"isSnapshot", false}, {"versions", {"21.1.1", std::string(fake_game::kNeoforge)}}});
  // The NeoForge installer targets kNewestRelease rather than the kRelease used for Fabric, Quilt
  // and modern Forge.
  add_with_sha1(tree, FakeGameServices::neoforge_installer_path(fake_game::kNeoforge),
                neoforge_installer(tree, fake_game::kNeoforge, fake_game::kNewestRelease, {}));
}

}  // namespace brask::testing::fake_tree
