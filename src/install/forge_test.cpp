// Forge and NeoForge installed by fake installers run with the machine's Java: the two
// bootstrappers, what counts as success, the argument vectors, odd output, a cancel while the
// installer runs, and the temporary files.
#include "install/forge.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "install/forge_bootstrappers.hpp"
#include "install/neoforge.hpp"
#include "install/test_services.hpp"
#include "shared/child_process.hpp"
#include "support/java_fixtures.hpp"
#include "support/log_capture.hpp"
#include "support/wait.hpp"
#include "version/version.hpp"

namespace brask::install {
namespace {

namespace fs = std::filesystem;
namespace fake_game = brask::testing::fake_game;
using brask::testing::FakeGameServices;
using brask::testing::FakeInstallerBehaviour;
using brask::testing::read_text;
using brask::testing::write_text;
using Clock = std::chrono::steady_clock;
using Kind = InstallError::Kind;

// The game and loader versions the fake services serve installers for by default.
const std::string kGame(fake_game::kRelease);
const std::string kForge(fake_game::kForge);
const std::string kNeoforge(fake_game::kNeoforge);

// File names directly inside `folder`, or none when it does not exist; used to check that the
// temporary folder ends empty.
std::vector<std::string> files_in(const fs::path& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// Each test gets fake services, a progress sink, and `places_` with a data root and a temporary
// folder inside the test's own folder.
class LoaderInstallers : public testing::WithFakeServices {
 protected:
  // The base set-up runs first, then the launcher profile file the installers require is written
  // into the data root.
  void SetUp() override {
    WithFakeServices::SetUp();
    // Installers refuse a game folder without a launcher profile.
    write_text(places_.data_root / "launcher_profiles.json", "{}");
  }

  // Replaces the served Forge installer for `game` and `forge` with one behaving as `behaviour`,
  // published with its SHA-1.
  void serve_forge(const std::string& game, const std::string& forge,
                   const FakeInstallerBehaviour& behaviour) {
    services_.put_with_sha1(FakeGameServices::forge_installer_path(game, forge),
                            services_.forge_installer(game, forge, behaviour));
  }
  void serve_neoforge(const FakeInstallerBehaviour& behaviour) {
    services_.put_with_sha1(FakeGameServices::neoforge_installer_path(kNeoforge),
                            services_.neoforge_installer(kNeoforge, kGame, behaviour));
  }
  // Where an installed version's file lands: <data root>/versions/<id>/<id>.json.
  fs::path version_file(const std::string& id) const {
    return places_.data_root / "versions" / id / (id + ".json");
  }
  // The loader message the progress shows last.
  std::string shown() const { return progress_.snapshot().loader.message; }

  // A stand-in for Java that notes each run's arguments (and whether the NeoForge installer
  // was in place) and answers as a bootstrapper or installer would: the legacy bootstrapper
  // with " true ", any other bootstrapper with "True", NeoForge with its success line inside
  // other text.
  fs::path recording_java() {
    // The script appends each argument as a line, "present" when called as `-jar` with an existing
    // file, and "--" to end the run. It picks its answer from the first and third arguments, so
    // only `-cp` with the legacy main class gets " true ".
    auto script = dir_ / "recording-java";
    write_text(script,
               "#!/bin/sh\n"
               "runs='" +
                   runs_.string() +
                   "'\n"
                   "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$runs\"; done\n"
                   "if [ \"$1\" = -jar ] && [ -f \"$2\" ]; then echo present >> \"$runs\"; fi\n"
                   "echo -- >> \"$runs\"\n"
                   "case \"$1 $3\" in\n"
                   "  '-cp app.tarvex.Bootstrap') echo ' true ' ;;\n"
                   "  -cp*) echo True ;;\n"
                   "  *) echo '[main] Successfully installed client into launcher.' ;;\n"
                   "esac\n");
    // Made executable so it can be run in Java's place.
    fs::permissions(script, fs::perms::owner_all);
    return script;
  }
  // Splits the runs file at each "--" line into one argument list per run.
  std::vector<std::vector<std::string>> recorded_runs() const {
    // Starts with one empty run, so the final "--" leaves an empty trailing list that `pop_back`
    // drops; two recorded runs give three lists, then two.
    std::vector<std::vector<std::string>> runs(1);
    std::istringstream lines(read_text(runs_));
    for (std::string line; std::getline(lines, line);) {
      if (line == "--") {
        runs.emplace_back();
      } else {
        runs.back().push_back(line);
      }
    }
    runs.pop_back();
    return runs;
  }

  // The machine's real Java, used when the fake installers must really run.
  const fs::path& java_ = brask::testing::java_executable();
  LoaderPlaces places_{dir_ / "root", dir_ / "temp"};
  InstallProgress progress_;
  // Written by the recording script; tests remove it first so that its absence afterwards shows no
  // installer ran.
  fs::path runs_ = dir_ / "runs";
};

// Success through the first bootstrapper: the legacy fallback message never appears and the
// temporary folder ends empty.
TEST_F(LoaderInstallers, ForgeWithAJsonProfileInstallsThroughTheFirstBootstrapper) {
  brask::testing::LogCapture logs;
  ASSERT_TRUE(install_forge(kGame, kForge, java_, progress_, places_));

  auto id = forge_version_id(kGame, kForge);
  // The id is the game version, "-forge-", then the Forge version.
  EXPECT_EQ(id, "1.20.1-forge-47.2.0");
  EXPECT_EQ(version::parse_version_json(read_text(version_file(id)))->id, id);
  // The prefetch fetched the library with an address and left the installer's own to it.
  const auto libraries = places_.data_root / "libraries/net/minecraftforge";
  EXPECT_TRUE(fs::exists(libraries / "fmlloader/1.20.1-47.2.0/fmlloader-1.20.1-47.2.0.jar"));
  // One request: the prefetch downloaded fmlloader and the installer did not fetch it again.
  EXPECT_EQ(requests_to("/forge/net/minecraftforge/fmlloader/1.20.1-47.2.0/"
                        "fmlloader-1.20.1-47.2.0.jar"),
            1u);
  EXPECT_TRUE(fs::exists(libraries / "forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-universal.jar"));
  // No request for the universal jar: it has no address in the installer's version file, so the
  // prefetch leaves it to the installer.
  EXPECT_EQ(requests_to("/forge/net/minecraftforge/forge/1.20.1-47.2.0/"
                        "forge-1.20.1-47.2.0-universal.jar"),
            0u);

  EXPECT_EQ(shown(), "Extracted 1 libraries") << "the last line before \"true\"";
  EXPECT_EQ(logs.count(log::Level::Info, "install::forge", "Successfully ran the forge installer"),
            1u);
  EXPECT_EQ(
      logs.count(log::Level::Info, "install::forge", "Trying Tarvex forge install bootstrapper"),
      0u);
  EXPECT_TRUE(files_in(places_.temp).empty()) << "installer and bootstrapper removed";
}

// The first bootstrapper reports failure on this installer, logging one Error line, and then the
// legacy bootstrapper installs it.
TEST_F(LoaderInstallers, AnOldStyleForgeInstallerFallsBackToTheLegacyBootstrapper) {
  brask::testing::LogCapture logs;
  const std::string game(fake_game::kOldRelease), forge(fake_game::kLegacyForge);
  ASSERT_TRUE(install_forge(game, forge, java_, progress_, places_));

  // Installed under the id the launch looks for, not the one in the installer's profile.
  auto id = forge_version_id(game, forge);
  auto installed = version::parse_version_json(read_text(version_file(id)));
  ASSERT_TRUE(installed);
  EXPECT_EQ(installed->id, id);
  // No folder is left under the id the installer's own profile carries, because the legacy
  // bootstrapper is given the id to install as.
  EXPECT_FALSE(fs::exists(places_.data_root / "versions" / (game + "-Forge" + forge)));
  EXPECT_EQ(logs.count(log::Level::Error, "install::forge", "Failed to run forge installer"), 1u)
      << "the first bootstrapper";
  EXPECT_EQ(
      logs.count(log::Level::Info, "install::forge", "Trying Tarvex forge install bootstrapper"),
      1u);
  EXPECT_TRUE(files_in(places_.temp).empty());
}

// Each case must fail both bootstrappers, so two Error lines are logged. `true_lines` counts the
// success message across both attempts: a "true" followed by exit code 1 logs it once yet still
// fails.
TEST_F(LoaderInstallers, ForgeRunsThatDoNotSucceed) {
  struct Case {
    std::string name;
    FakeInstallerBehaviour behaviour;
    std::size_t true_lines;
  } cases[] = {
      {"\"true\" with exit code 1", {.exit_code = 1}, 1},
      {"the install action reports failure", {.result = false}, 0},
  };
  for (const auto& c : cases) {
    brask::testing::LogCapture logs;
    serve_forge(kGame, kForge, c.behaviour);
    auto result = install_forge(kGame, kForge, java_, progress_, places_);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().to_record(), Json({{"kind", "ForgeInstallerFailed"}})) << c.name;
    EXPECT_EQ(logs.count(log::Level::Error, "install::forge", "Failed to run forge installer"), 2u)
        << c.name << ": both bootstrappers tried";
    EXPECT_EQ(
        logs.count(log::Level::Info, "install::forge", "Successfully ran the forge installer"),
        c.true_lines)
        << c.name;
    EXPECT_TRUE(files_in(places_.temp).empty()) << c.name;
  }
}

// An installer runs unchecked only when its repository publishes no digest (404). A digest that
// fails to come for a moment keeps it from running, and so does a network's sign-in page in the
// installer's place, each named in the error.
TEST_F(LoaderInstallers, AnInstallerRunsOnlyCheckedOrWhenNoDigestIsPublished) {
  auto java = recording_java();
  const std::string forge_path = FakeGameServices::forge_installer_path(kGame, kForge);
  const std::string neoforge_path = FakeGameServices::neoforge_installer_path(kNeoforge);
  // The exact error text expected when a web page arrives in place of the installer at `path`.
  auto page_text = [&](const std::string& path) {
    return "the answer for url (" + services_.base_url() + path +
           ") is a web page, not the expected file: a network sign-in page is the likely cause";
  };
  struct Case {
    std::string name;
    std::string path;  // the installer's, on the server
    brask::testing::FakeReply digest;
    std::optional<brask::testing::FakeReply> installer;  // nullopt: the real one
    std::optional<std::string> error;                    // nullopt: installed
  } cases[] = {
      {"Forge, digest answering 503", forge_path, brask::testing::FakeReply::text("busy", 503),
       std::nullopt,
       "HTTP status server error (503 Service Unavailable) for url (" + services_.base_url() +
           forge_path + ".sha1)"},
      {"NeoForge, digest answering 503", neoforge_path,
       brask::testing::FakeReply::text("busy", 503), std::nullopt,
       "HTTP status server error (503 Service Unavailable) for url (" + services_.base_url() +
           neoforge_path + ".sha1)"},
      {"Forge, no digest published", forge_path, brask::testing::FakeReply::status_only(404),
       std::nullopt, std::nullopt},
      // A web server's own 404 page is a 404, and its 503 page a 503.
      {"Forge, no digest and the server's 404 page", forge_path,
       brask::testing::FakeReply::server_page(404), std::nullopt, std::nullopt},
      {"Forge, digest answering the server's 503 page", forge_path,
       brask::testing::FakeReply::server_page(503), std::nullopt,
       "HTTP status server error (503 Service Unavailable) for url (" + services_.base_url() +
           forge_path + ".sha1)"},
      {"Forge, no digest and a sign-in page for the installer", forge_path,
       brask::testing::FakeReply::status_only(404), brask::testing::FakeReply::sign_in_page(),
       page_text(forge_path)},
  };
  // For each case the runs file is reset and the digest reply set; the installer reply is
  // overridden only when the case gives one.
  for (const auto& c : cases) {
    fs::remove(runs_);
    services_.http().on("GET", c.path + ".sha1", c.digest);
    if (c.installer) services_.http().on("GET", c.path, *c.installer);
    // The path decides the loader: the Forge path goes to `install_forge`, the NeoForge path to
    // `install_neoforge`.
    auto result = c.path == forge_path ? install_forge(kGame, kForge, java, progress_, places_)
                                       : install_neoforge(kNeoforge, java, progress_, places_);
    if (!c.error) {
      EXPECT_TRUE(result) << c.name << ": " << result.error().display();
      EXPECT_FALSE(recorded_runs().empty()) << c.name;
      continue;
    }
    ASSERT_FALSE(result) << c.name;
    // A refused digest or a web page comes back as a `Network` error carrying the exact message,
    // and nothing runs.
    EXPECT_EQ(result.error(), InstallError::network(*c.error)) << c.name;
    EXPECT_FALSE(fs::exists(runs_)) << c.name << ": the installer never ran";
    EXPECT_TRUE(files_in(places_.temp).empty()) << c.name;
  }
}

// With the recording Java, the first bootstrapper answers "True", which is not success, so the
// legacy one runs and succeeds with " true ". The class path is built from the canonical temporary
// folder.
TEST_F(LoaderInstallers, BootstrapperArgumentsAndWhatCountsAsTrue) {
  auto java = recording_java();
  ASSERT_TRUE(install_forge(kGame, kForge, java, progress_, places_));
  auto temp = fs::canonical(places_.temp).string();
  // The bootstrapper first, then the installer named forge-installer-<forge>.jar, joined by ":".
  auto classpath = temp + "/forge-install-bootstrapper.jar:" + temp + "/forge-installer-47.2.0.jar";
  auto root = places_.data_root.string();
  EXPECT_EQ(recorded_runs(),
            (std::vector<std::vector<std::string>>{
                {"-cp", classpath, "app.tarvex.JsonProfileBootstrap", root},
                {"-cp", classpath, "app.tarvex.Bootstrap", root, "1.20.1-forge-47.2.0"}}))
      << "\"True\" is no success, \" true \" is";
  // The success line of the second run is not shown, so the message is still the first run's
  // "True".
  EXPECT_EQ(shown(), "True");
  EXPECT_TRUE(files_in(places_.temp).empty());
}

TEST_F(LoaderInstallers, ForgeFailuresBeforeAnyBootstrapperRuns) {
  brask::testing::LogCapture logs;
  // Java that cannot be started: no second attempt, the installer still removed.
  auto missing = install_forge(kGame, kForge, dir_ / "no-java", progress_, places_);
  ASSERT_FALSE(missing);
  // Starting Java fails with `Io`, which is not `ForgeInstallerFailed`, so no fallback is tried.
  EXPECT_EQ(missing.error().kind, Kind::Io);
  EXPECT_EQ(
      logs.count(log::Level::Info, "install::forge", "Trying Tarvex forge install bootstrapper"),
      0u);
  EXPECT_TRUE(files_in(places_.temp).empty());

  // A libraries folder the prefetch cannot write (as on a full disk): the install ends at the
  // first failure, naming its file, and the installer never runs.
  auto java = recording_java();
  // A plain file where the libraries folder belongs makes every write under it fail, as a full
  // disk would.
  fs::remove_all(places_.data_root / "libraries");
  write_text(places_.data_root / "libraries", "");
  auto unwritable = install_forge(kGame, kForge, java, progress_, places_);
  ASSERT_FALSE(unwritable);
  EXPECT_EQ(unwritable.error().kind, Kind::Io);
  // The error names a path under the libraries folder, the file the prefetch could not write.
  EXPECT_TRUE(unwritable.error().payload.starts_with((places_.data_root / "libraries").string()))
      << unwritable.error().payload;
  EXPECT_FALSE(fs::exists(runs_)) << "the installer never ran";
  EXPECT_TRUE(files_in(places_.temp).empty());
  // The blocking file is removed again before the checks that follow.
  fs::remove(places_.data_root / "libraries");

  // Versions that cannot name the installer's file or the version's folder.
  for (const auto& [game, forge] :
       {std::pair{kGame, std::string("../47.2.0")}, std::pair{kGame, std::string("..")},
        std::pair{std::string("a/b"), kForge}}) {
    // Each is refused before any download, since ".." parts or a "/" cannot name a plain file or
    // folder.
    auto refused = install_forge(game, forge, java_, progress_, places_);
    ASSERT_FALSE(refused) << game << " " << forge;
    EXPECT_EQ(refused.error().kind, Kind::InvalidInstanceConfig);
  }
}

// A ':' anywhere in the canonical path is refused with `Io`. A missing file fails in `canonical`,
// and its message names the file and gives the OS error.
TEST_F(LoaderInstallers, ClassPathEntriesCannotHoldTheSeparator) {
  auto odd = dir_ / "a:b";
  fs::create_directories(odd);
  write_text(odd / "installer.jar", "");
  write_text(dir_ / "bootstrapper.jar", "");
  auto joined = join_classpath(dir_ / "bootstrapper.jar", odd / "installer.jar");
  ASSERT_FALSE(joined);
  EXPECT_EQ(joined.error().kind, Kind::Io);
  auto missing = join_classpath(dir_ / "bootstrapper.jar", dir_ / "missing.jar");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_record(),
            Json({{"kind", "Io"},
                  {"message",
                   (dir_ / "missing.jar").string() + ": No such file or directory (os error 2)"}}));
}

// NeoForge writes its version file under the data root, the success line is logged but not shown,
// and the temporary folder ends empty.
TEST_F(LoaderInstallers, NeoforgeInstallsIntoTheDataRootAndRemovesItsInstaller) {
  brask::testing::LogCapture logs;
  ASSERT_TRUE(install_neoforge(kNeoforge, java_, progress_, places_));
  EXPECT_TRUE(fs::exists(version_file("neoforge-21.1.77")));
  EXPECT_EQ(shown(), "Extracted 1 libraries") << "the success line is not forwarded";
  EXPECT_EQ(
      logs.count(log::Level::Info, "install::neoforge", "Running installer with " + java_.string()),
      1u);
  EXPECT_EQ(
      logs.count(log::Level::Info, "install::neoforge", "Successfully ran the neoforge installer"),
      1u);
  EXPECT_TRUE(files_in(places_.temp).empty());
}

// Two installs give two runs, each with five recorded lines. Each installer is
// <temp>/<36-character name>.jar, present while Java runs, and differs between the two runs.
TEST_F(LoaderInstallers, NeoforgeArgumentsAndAFreshInstallerNameEachTime) {
  auto java = recording_java();
  ASSERT_TRUE(install_neoforge(kNeoforge, java, progress_, places_));
  ASSERT_TRUE(install_neoforge(kNeoforge, java, progress_, places_));
  auto runs = recorded_runs();
  ASSERT_EQ(runs.size(), 2u);
  for (const auto& run : runs) {
    ASSERT_EQ(run.size(), 5u);
    EXPECT_EQ(run[0], "-jar");
    auto installer = fs::path(run[1]);
    EXPECT_EQ(installer.parent_path(), places_.temp);
    EXPECT_EQ(installer.extension(), ".jar");
    EXPECT_EQ(installer.stem().string().size(), 36u) << "a random UUID";
    EXPECT_EQ(run[2], "--installClient");
    EXPECT_EQ(run[3], places_.data_root.string());
    // The script writes "present" only when the `-jar` file existed, so the installer was in place
    // when Java ran.
    EXPECT_EQ(run[4], "present");
  }
  EXPECT_NE(runs[0][1], runs[1][1]);
  EXPECT_TRUE(files_in(places_.temp).empty());
}

// Either a missing success line or a nonzero exit after it fails with `NeoforgeInstallerFailed`
// and one Error line.
TEST_F(LoaderInstallers, NeoforgeRunsThatDoNotSucceed) {
  struct Case {
    std::string name;
    FakeInstallerBehaviour behaviour;
  } cases[] = {
      {"no success line", {.success_line = false}},
      {"the success line, then exit code 1", {.exit_code = 1}},
  };
  for (const auto& c : cases) {
    brask::testing::LogCapture logs;
    serve_neoforge(c.behaviour);
    auto result = install_neoforge(kNeoforge, java_, progress_, places_);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().to_record(), Json({{"kind", "NeoforgeInstallerFailed"}})) << c.name;
    EXPECT_EQ(
        logs.count(log::Level::Error, "install::neoforge", "Failed to ran neoforge installer"), 1u);
    EXPECT_TRUE(files_in(places_.temp).empty()) << c.name;
  }
}

TEST_F(LoaderInstallers, InvalidUtf8AndMegabytesOfOutputAreReadToTheEnd) {
  brask::testing::LogCapture logs;
  // Invalid UTF-8 plus 2 << 20 = 2,097,152 bytes of noise; the install must still read the output
  // to the end and succeed.
  serve_neoforge({.invalid_utf8 = true, .noise_bytes = 2 << 20});
  ASSERT_TRUE(install_neoforge(kNeoforge, java_, progress_, places_));
  EXPECT_EQ(shown(), "Extracted 1 libraries");
  std::size_t longest = 0;
  bool replaced = false;
  for (const auto& record : logs.records()) {
    if (record.target != "install::neoforge" || record.level != log::Level::Debug) continue;
    longest = std::max(longest, record.message.size());
    replaced |= record.message.ends_with("] bad \xef\xbf\xbd\xef\xbf\xbd");
  }
  EXPECT_TRUE(replaced) << "invalid bytes read as U+FFFD";
  // A very long line is logged cut to about 16 << 10 = 16,384 bytes: at least that many, and fewer
  // than 32 more.
  EXPECT_GE(longest, std::size_t{16} << 10) << "the megabyte line, cut";
  EXPECT_LT(longest, (std::size_t{16} << 10) + 32);
}

// For Forge and then NeoForge, a hanging installer is cancelled once its "Hanging" line shows. It
// must end within two seconds with `Aborted`, and no fallback may be tried.
TEST_F(LoaderInstallers, ACancelEndsAHangingInstallerAtOnce) {
  for (bool forge : {true, false}) {
    brask::testing::LogCapture logs;
    progress_.set(InstallEvent::prepare());
    if (forge) {
      serve_forge(kGame, kForge, {.hang = true});
    } else {
      serve_neoforge({.hang = true});
    }
    std::stop_source stop;
    std::expected<void, InstallError> result;
    // The install runs on its own thread so the test can request a stop while the installer hangs.
    std::jthread install([&] {
      result = forge ? install_forge(kGame, kForge, java_, progress_, places_, stop.get_token())
                     : install_neoforge(kNeoforge, java_, progress_, places_, stop.get_token());
    });
    ASSERT_TRUE(brask::testing::eventually([&] { return shown() == "Hanging"; }));
    auto asked = Clock::now();
    stop.request_stop();
    install.join();
    EXPECT_LT(Clock::now() - asked, std::chrono::seconds(2));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().to_record(),
              Json({{"kind", "Aborted"}, {"message", "the installer was cancelled"}}));

    std::string target = forge ? "install::forge" : "install::neoforge";
    int pid = 0;
    for (const auto& record : logs.records()) {
      // The matching line starts with "[<pid>]", so `stoi` on the text after "[" reads the process
      // id; the last match wins.
      if (record.target == target && record.message.ends_with("] Hanging")) {
        pid = std::stoi(record.message.substr(1));
      }
    }
    ASSERT_GT(pid, 0);
    // No /proc entry for that pid means the process is gone, killed and reaped.
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid))) << "killed and reaped";
    EXPECT_EQ(
        logs.count(log::Level::Info, "install::forge", "Trying Tarvex forge install bootstrapper"),
        0u);
  }
}

// The jar's own behaviour, run directly.
class LegacyBootstrapper : public ::testing::Test {
 protected:
  // Each test writes the legacy bootstrapper's bytes to legacy.jar in its own temporary folder.
  void SetUp() override { write_text(jar_, std::string(legacy_forge_bootstrapper_jar())); }
  // Runs the machine's Java with `args`. Standard output goes to the returned text; standard error
  // goes to `err` when given, otherwise into the same text.
  std::pair<shared::ChildRun, std::string> java(std::vector<std::string> args,
                                                std::string* err = nullptr) {
    std::string out;
    args.insert(args.begin(), brask::testing::java_executable().string());
    auto run = shared::run_child(args, {}, {}, [&](shared::ChildStream stream, std::string_view b) {
      (stream == shared::ChildStream::out ? out : (err ? *err : out)).append(b);
    });
    return {run, out};
  }
  // The jar first, then `extra`, joined by ':' as a class path.
  std::string classpath(const fs::path& extra) const {
    return jar_.string() + ":" + extra.string();
  }

  brask::testing::TempDir dir_;
  fs::path jar_ = dir_ / "legacy.jar";
};

// No arguments or three arguments print the usage to standard error with exit code 1 and nothing
// on standard output.
TEST_F(LegacyBootstrapper, WrongArgumentCountsPrintTheUsage) {
  for (auto args : {std::vector<std::string>{}, std::vector<std::string>{"a", "b", "c"}}) {
    std::string err;
    args.insert(args.begin(), {"-jar", jar_.string()});
    auto [run, out] = java(args, &err);
    EXPECT_EQ(run.exit_code(), 1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "Usage: bootstrapper <minecraft-dir> [target-version-id]\n");
  }
  // Without an installer on the class path: "false", the trace, exit code 1.
  std::string err;
  // Only the game folder: the installer's classes are missing from the class path, so it prints
  // "false" and a ClassNotFoundException trace.
  auto [run, out] = java({"-jar", jar_.string(), dir_.path().string()}, &err);
  EXPECT_EQ(run.exit_code(), 1);
  EXPECT_EQ(out, "false\n");
  EXPECT_NE(err.find("ClassNotFoundException"), std::string::npos);
}

// The rewrite works only inside the named section. It escapes quotes and backslashes in the new
// value, normalises the spacing around the colon, and refuses a missing section, a field found
// only outside it, or a field name that appears again later in the text.
TEST_F(LegacyBootstrapper, ProfileFieldsAreRewrittenOnceWithinTheirSection) {
  const std::string profile =
      R"({"install": {"target": "old", "path": "a:b:1"}, "versionInfo": {"id": "old"}})";
  struct Case {
    std::string text, section, field, value, answer;
  } cases[] = {
      {profile, "install", "target", "1.7.10-forge-x",
       R"({"install": {"target": "1.7.10-forge-x", "path": "a:b:1"}, "versionInfo": {"id": "old"}})"},
      {profile, "versionInfo", "id", R"(a"b\c)",
       R"({"install": {"target": "old", "path": "a:b:1"}, "versionInfo": {"id": "a\"b\\c"}})"},
      {R"({"versionInfo": {"id"  :  "old"}})", "versionInfo", "id", "new",
       R"({"versionInfo": {"id": "new"}})"},
      {profile, "missing", "id", "new",
       R"(error: Section "missing" not found in install_profile.json)"},
      {R"({"id": "before", "versionInfo": {}})", "versionInfo", "id", "new",
       R"(error: Field "id" not found in section "versionInfo")"},
      {R"({"versionInfo": {"id": "old"}, "libraries": [{"id": "later"}]})", "versionInfo", "id",
       "new", R"(error: Multiple candidates for field "id" in section "versionInfo")"},
  };
  std::vector<std::string> args{"-cp", classpath(brask::testing::java_fixture_classes()),
                                "fake.bootstrap.CallBootstrap", "rewrite"};
  std::string expected;
  for (const auto& c : cases) {
    // Each case adds four arguments (text, section, field, value) to the one run of the fixture
    // class.
    args.insert(args.end(), {c.text, c.section, c.field, c.value});
    // The separator goes only between answers, so the first answer has none before it.
    expected += (expected.empty() ? "" : "\n--\n") + c.answer;
  }
  auto [run, out] = java(args);
  EXPECT_EQ(run.exit_code(), 0) << out;
  EXPECT_EQ(out, expected);
}

TEST_F(LegacyBootstrapper, ResourcesAreReadAsOneText) {
  // A two-byte character across the 8,192-byte blocks the resource is read in.
  auto folder = dir_ / "resources";
  // 8,191 'a' bytes put the two-byte character at offsets 8,191 and 8,192, across the end of the
  // first 8,192-byte block.
  std::string text = std::string(8191, 'a') + "\xc3\xa9" + "tail";
  write_text(folder / "profile.json", text);
  auto [run, out] =
      java({"-cp", classpath(brask::testing::java_fixture_classes()) + ":" + folder.string(),
            "fake.bootstrap.CallBootstrap", "read", "/profile.json", "/absent.json"});
  EXPECT_EQ(run.exit_code(), 0);
  // The found resource comes back unchanged, and the missing one gives an error line, the two
  // separated by "\n--\n".
  EXPECT_EQ(out, text + "\n--\nerror: /absent.json not found on the classpath");
}

}  // namespace
}  // namespace brask::install
