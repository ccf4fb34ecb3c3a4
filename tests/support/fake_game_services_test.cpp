// The fake game services hold together: every address they publish is served with the digest
// and size they publish, their versions resolve, and their Java programs run.
#include "support/fake_game_services.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "shared/digest.hpp"
#include "support/java_fixtures.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "version/resolve.hpp"

namespace brask::testing {
namespace {

namespace fs = std::filesystem;

// Hex SHA-1 of the bytes. This is the form the published records use in their "sha1" fields, so
// the two compare as plain strings.
std::string sha1_of(const std::string& bytes) {
  shared::Digest digest(shared::DigestKind::Sha1);
  digest.update(bytes);
  return digest.finish_hex();
}

// Each test gets fresh services with 20 asset objects and a temporary directory with its own game
// folders. resolve() reads only from those folders, so store() must have written an id's file
// before that id is resolved.
class FakeGame : public ::testing::Test {
 protected:
  // The served bytes of an address the services published.
  std::string fetch(const std::string& url) const {
    // A published address must start with the services' base. The rest of it is the path the
    // services look up, e.g. base + "/meta/mc/game/version_manifest_v2.json" gives
    // "/meta/mc/game/version_manifest_v2.json".
    EXPECT_TRUE(url.starts_with(services_.base_url())) << url;
    auto bytes = services_.file(url.substr(services_.base_url().size()));
    EXPECT_TRUE(bytes) << "not served: " << url;
    // An address that is not served yields empty bytes. The caller's digest and size checks then
    // fail as well, and the test does not crash.
    return bytes.value_or("");
  }

  // A {"sha1", "size", "url"} record matches what is served at its address.
  void expect_served(const Json& record) const {
    std::string bytes = fetch(record["url"]);
    EXPECT_EQ(sha1_of(bytes), record["sha1"]) << record["url"];
    EXPECT_EQ(bytes.size(), record["size"]) << record["url"];
  }

  // Stores a version file where resolution looks for it.
  void store(const std::string& text) {
    // Parsing checks the text and also gives the id. The id names both the folder and the file,
    // "<id>/<id>.json".
    auto version = version::parse_version_json(text);
    ASSERT_TRUE(version) << version.error().text();
    fs::create_directories(dirs_.versions / version->id);
    write_text(dirs_.versions / version->id / (version->id + ".json"), text);
  }

  version::ResolvedVersion resolve(std::string_view id) const {
    auto text = read_text(dirs_.versions / id / (std::string(id) + ".json"));
    version::ResolveOptions options;
    // A fixed linux x64 platform makes rule filtering predictable. Only the linux natives survive,
    // which the expected library lists below rely on.
    options.platform = version::Platform{"linux", "", "x64"};
    // The text has already been parsed by store(), so the parse result is dereferenced here
    // without a check.
    auto resolved = version::resolve_version(*version::parse_version_json(text), dirs_, options);
    EXPECT_TRUE(resolved) << id << ": " << resolved.error().text();
    // On failure this returns an empty resolution, so later expectations report mismatches instead
    // of the test aborting.
    return resolved.value_or(version::ResolvedVersion{});
  }

  ProcessResult java(std::vector<std::string> args) const {
    // The machine's Java executable goes in front of the given arguments.
    args.insert(args.begin(), java_executable().string());
    return run_process(args, {}, "");
  }

  // With 20 asset objects, each asset index is expected to hold 20 + 2 entries: the icon and a
  // second name for object 0 are the extra two.
  FakeGameServices services_{{.asset_objects = 20}};
  TempDir dir_;
  version::GameDirs dirs_ = version::GameDirs::under(dir_.path());
};

TEST_F(FakeGame, EveryPublishedFileIsServedAndEveryVersionResolves) {
  Json manifest = Json::parse(*services_.file("/meta/mc/game/version_manifest_v2.json"));
  // Four versions are published, in kVersions order: newest release, snapshot, release and old
  // release.
  ASSERT_EQ(manifest["versions"].size(), 4u);
  for (const auto& entry : manifest["versions"]) {
    std::string text = fetch(entry["url"]);
    EXPECT_EQ(sha1_of(text), entry["sha1"]);
    // Storing every game version lets the loader profiles stored later resolve against their
    // parents.
    store(text);
    Json version = Json::parse(text);
    expect_served(version["downloads"]["client"]);
    expect_served(version["assetIndex"]);
    Json index = Json::parse(fetch(version["assetIndex"]["url"]));
    // 20 numbered sounds, one icon and one copy name make 22 entries.
    EXPECT_EQ(index["objects"].size(), 20u + 2);
    for (const auto& [name, object] : index["objects"].items()) {
      auto hash = object["hash"].get<std::string>();
      // Assets are served by content hash, in a folder named by the hash's first two hex digits.
      // The copy name carries object 0's hash, so the same file is checked twice.
      EXPECT_EQ(sha1_of(*services_.file("/assets/" + hash.substr(0, 2) + "/" + hash)), hash);
    }
    for (const auto& library : version["libraries"]) {
      const auto& downloads = library["downloads"];
      if (downloads.contains("artifact")) expect_served(downloads["artifact"]);
      // Only the old native bundle has classifiers. The empty-object default makes the loop do
      // nothing for every other library.
      Json classifiers = downloads.value("classifiers", Json::object());
      for (const auto& [name, file] : classifiers.items()) {
        expect_served(file);
      }
    }
  }
  // The loader profiles come from their own services. They are stored after the game versions so
  // they can resolve against a stored parent.
  store(*services_.file("/fabric/v2/versions/loader/1.20.1/0.15.7/profile/json"));
  store(*services_.file("/quilt/v3/versions/loader/1.20.1/0.26.0/profile/json"));

  auto modern = resolve(fake_game::kRelease);
  EXPECT_EQ(modern.java_version.component, fake_game::kJavaComponent);
  std::vector<std::string> paths;
  for (const auto& library : modern.libraries) paths.push_back(library.path);
  // On linux the osx and windows natives and the osx-only bridge are filtered out, leaving these
  // three paths in this order.
  EXPECT_EQ(paths,
            (std::vector<std::string>{"com/mojang/brigadier/1.1.8/brigadier-1.1.8.jar",
                                      "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar",
                                      "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar"}));

  auto old = resolve(fake_game::kOldRelease);
  // The old version publishes no javaVersion, and the expected component is the legacy one.
  EXPECT_EQ(old.java_version.component, "jre-legacy");
  // On linux four libraries remain: jopt-simple, twitch, lwjgl 2.9.1 and the natives bundle. The
  // bundle comes last and keeps its classifier path.
  ASSERT_EQ(old.libraries.size(), 4u);
  EXPECT_TRUE(old.libraries.back().natives);
  EXPECT_EQ(old.libraries.back().path,
            "org/lwjgl/lwjgl/lwjgl-platform/2.9.1/lwjgl-platform-2.9.1-natives-linux.jar");

  for (auto id : {"fabric-loader-0.15.7-1.20.1", "quilt-loader-0.26.0-1.20.1"}) {
    auto loader = resolve(id);
    EXPECT_EQ(loader.parent_ids, std::vector<std::string>{"1.20.1"});
    for (const auto& library : loader.libraries) {
      // A 40-digit hex digest only shows that bytes were fetched. fetch() itself flags any address
      // that is not served.
      EXPECT_EQ(sha1_of(fetch(library.url)).size(), 40u) << library.url;
    }
  }
}

TEST_F(FakeGame, TheGameAndTheLoadersRunOnTheMachinesJava) {
  // Entry 2 of the manifest is the third version in kVersions order, the release.
  Json version = Json::parse(fetch(Json::parse(
      *services_.file("/meta/mc/game/version_manifest_v2.json"))["versions"][2]["url"]));
  auto client = dir_ / "client.jar";
  write_text(client, fetch(version["downloads"]["client"]["url"]));
  auto knot = dir_ / "fabric-loader.jar";
  write_text(knot, *services_.file(
                       "/fabric/maven/net/fabricmc/fabric-loader/0.15.7/fabric-loader-0.15.7.jar"));
  auto game_dir = dir_ / "game";
  // The test expects the exit code named by the system property, 3. The client jar and the loader
  // jar share one class path, joined with ':'.
  auto run = java({"-Dfakegame.exit=3", "-cp", client.string() + ":" + knot.string(),
                   "net.fabricmc.loader.impl.launch.knot.KnotClient", "--username", "Steve",
                   "--gameDir", game_dir.string()});
  EXPECT_EQ(run.exit_code, 3) << run.err;
  for (auto line :
       {"Loading Minecraft with Fabric Loader", "Setting user: Steve", "LWJGL version",
        "OpenAL initialized", "Created: 1024x512x4 minecraft:textures/atlas/blocks.png-atlas"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << " in " << run.out;
  }
  // The fake game writes a report into its game directory recording the arguments it received.
  Json report = Json::parse(read_text(game_dir / "fake-game-run.json"));
  EXPECT_EQ(report["args"], (Json{"--username", "Steve", "--gameDir", game_dir.string()}));
}

TEST_F(FakeGame, TheRuntimesJavaIsTheMachinesJdkBehindAScript) {
  // The runtime index's path is appended to the "/java" service prefix.
  Json index = Json::parse(*services_.file("/java" + std::string(fake_game::kRuntimeIndexPath)));
  Json manifest = Json::parse(
      fetch(index["linux"][std::string(fake_game::kJavaComponent)][0]["manifest"]["url"]));
  // The runtime manifest maps file paths to entries, and bin/java must be marked executable.
  const Json& java = manifest["files"]["bin/java"];
  EXPECT_EQ(java["executable"], true);
  auto script = dir_ / "bin" / "java";
  fs::create_directories(script.parent_path());
  write_text(script, fetch(java["downloads"]["raw"]["url"]));
  // write_text creates the file without an execute bit. Mode 0755 lets run_process start the
  // script.
  chmod(script.c_str(), 0755);
  auto run = run_process({script.string(), "-version"}, {}, "");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // "java -version" prints to standard error, so the word is searched for there.
  EXPECT_NE(run.err.find("version"), std::string::npos) << run.err;
}

TEST_F(FakeGame, TheNeoforgeInstallerNeedsALauncherProfileAndBehavesAsAsked) {
  auto installer = dir_ / "installer.jar";
  write_text(installer,
             *services_.file(FakeGameServices::neoforge_installer_path(fake_game::kNeoforge)));
  auto root = dir_ / "root";
  fs::create_directories(root);
  // Without launcher_profiles.json in the root, the installer must exit with 1 and must not print
  // its success line.
  auto run = java({"-jar", installer.string(), "--installClient", root.string()});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out.find("Successfully installed client into launcher"), std::string::npos);

  // An empty JSON object is enough for the installer to go ahead.
  write_text(root / "launcher_profiles.json", "{}");
  run = java({"-jar", installer.string(), "--installClient", root.string()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("Successfully installed client into launcher."), std::string::npos);
  // Storing the installed version file checks that it parses as a version.
  store(read_text(root / "versions/neoforge-21.1.77/neoforge-21.1.77.json"));
  EXPECT_TRUE(
      fs::exists(root / "libraries/net/neoforged/neoforge/21.1.77/neoforge-21.1.77-universal.jar"));

  // A second installer, 21.1.78, is built to leave out the success line, exit with 4 and print
  // bytes that are not valid UTF-8. It still writes its version file.
  write_text(installer, services_.neoforge_installer(
                            "21.1.78", fake_game::kNewestRelease,
                            {.success_line = false, .exit_code = 4, .invalid_utf8 = true}));
  run = java({"-jar", installer.string(), "--installClient", root.string()});
  EXPECT_EQ(run.exit_code, 4);
  // The raw bytes 0xFF 0xFE must reach the output unchanged.
  EXPECT_NE(run.out.find("bad \xff\xfe\n"), std::string::npos);
  EXPECT_EQ(run.out.find("Successfully"), std::string::npos);
  EXPECT_TRUE(fs::exists(root / "versions/neoforge-21.1.78/neoforge-21.1.78.json"));
  // Building that installer also publishes its universal jar on the services.
  EXPECT_TRUE(
      services_.file("/neoforge/releases/net/neoforged/neoforge/21.1.78/"
                     "neoforge-21.1.78-universal.jar"));
}

TEST_F(FakeGame, TheProgramPrintsItsAddressAndPointsADataRootAtIt) {
  auto root = dir_ / "data";
  // The services program starts with 5 assets and writes its endpoint file into the data root. It
  // runs until its standard input is closed.
  ChildProcess program(
      {BRASK_FAKE_GAME_SERVICES, "--assets", "5", "--endpoints-into", root.string(), "--until-eof"},
      {});
  // The first line printed, whatever it says, is taken as the base address.
  auto line =
      program.wait_for_line([](const std::string&) { return true; }, std::chrono::seconds(60));
  ASSERT_TRUE(line) << program.err();
  EXPECT_TRUE(line->starts_with("http://127.0.0.1:")) << *line;
  Json endpoints = Json::parse(read_text(root / "endpoints.json"));
  // endpoints.json holds one endpoint per named service in kFakeGameServices.
  EXPECT_EQ(endpoints.size(), kFakeGameServices.size());
  EXPECT_EQ(endpoints["version_meta"], *line + "/meta");
  // Closing standard input lets the program end by itself, and exit code 0 is expected.
  program.close_input();
  EXPECT_EQ(program.wait(), 0) << program.err();
}

}  // namespace
}  // namespace brask::testing
