// Whole installs through --headless against the fake game services: the files an install leaves,
// the jobs its progress passes through, what a re-install asks for, and how one install at a
// time, a cancel and an unknown version answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "launcher_run.hpp"
#include "shared/digest.hpp"
#include "support/fake_game_services.hpp"
#include "support/part_holder.hpp"
#include "support/scoped_env.hpp"

namespace brask {
namespace {

namespace fs = std::filesystem;
namespace fake_game = testing::fake_game;
using testing::call_line;
using testing::FakeReply;
using testing::read_text;

constexpr std::string_view kManifestPath = "/meta/mc/game/version_manifest_v2.json";

class InstallEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    services_.write_endpoints(data_);
    fs::create_directories(data_ / "instances" / "inst");
    env_ = testing::launcher_env(dir_.path());
    for (const auto& [key, value] : testing::ScopedEnv::without_proxies()) env_[key] = value;
  }

  // The server's path of an address it handed out.
  std::string path_of(const std::string& url) const {
    return url.substr(services_.base_url().size());
  }
  std::string version_path(std::string_view id) const {
    auto manifest = Json::parse(*services_.file(kManifestPath));
    for (const auto& v : manifest["versions"]) {
      if (v["id"] == id) return path_of(v["url"]);
    }
    return {};
  }
  std::string client_jar_path(std::string_view id) const {
    auto version = Json::parse(*services_.file(version_path(id)));
    return path_of(version["downloads"]["client"]["url"]);
  }
  // Serves a file as it is, `delay` late.
  void delay(const std::string& path, std::chrono::milliseconds delay) {
    FakeReply reply;
    reply.body = *services_.file(path);
    reply.delay = delay;
    services_.http().on("GET", path, reply);
  }

  static std::string spawn(int id, const Json& runtime, int channel = 1,
                           std::string_view instance_id = "inst") {
    Json instance = {{"config", {{"name", "Test instance"}, {"runtime", runtime}}},
                     {"installed", false},
                     {"id", instance_id},
                     {"last_played", nullptr},
                     {"has_background", false}};
    return call_line(id, "plugin:install|cmd_spawn_install_task",
                     {{"config", {{"language", "en_us"}}},
                      {"instance", instance},
                      {"channel", "__CHANNEL__:" + std::to_string(channel)}});
  }
  static Json vanilla() { return {{"minecraft", fake_game::kRelease}}; }
  static Json with_loader(std::string_view type, std::string_view version) {
    return {{"minecraft", fake_game::kRelease},
            {"mod_loader_type", type},
            {"mod_loader_version", version}};
  }

  // A launcher that runs one install and ends once it has answered (the end of the input would
  // stop the install).
  testing::Run run(const std::string& call) {
    testing::ChildProcess launcher({testing::launcher_binary(), "--headless"}, env_);
    launcher.write(call);
    EXPECT_TRUE(testing::wait_for_answer(launcher, 1)) << launcher.err();
    launcher.close_input();
    EXPECT_EQ(launcher.wait(), 0) << launcher.err();
    return testing::read_run(launcher);
  }

  fs::path instance_file(std::string_view name) const {
    return data_ / "instances" / "inst" / name;
  }

  testing::TempDir dir_;
  fs::path data_ = dir_ / "home/.brask";
  testing::FakeGameServices services_{{.asset_objects = 8}};
  testing::Environment env_;
};

TEST_F(InstallEndToEnd, VanillaEndToEndThenAReinstallAsksOnlyForTheMetadata) {
  // Each job lasts long enough for the 100 ms reporter to show it.
  delay(client_jar_path(fake_game::kRelease), std::chrono::milliseconds(300));
  delay("/java" + std::string(fake_game::kRuntimeIndexPath), std::chrono::milliseconds(300));
  auto first = run(spawn(1, vanilla()));
  EXPECT_EQ(first.value(1), nullptr);

  std::string release(fake_game::kRelease);
  auto versions = data_ / "versions" / release;
  EXPECT_EQ(read_text(versions / (release + ".json")), *services_.file(version_path(release)))
      << "stored as served, byte for byte";
  EXPECT_NE(read_text(versions / "log4j2.xml").find("<Configuration"), std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(versions / (release + ".jar")));
  EXPECT_TRUE(fs::exists(data_ / "runtime/linux_amd64" / fake_game::kJavaComponent / "bin/java"));
  EXPECT_EQ(read_text(instance_file("options.txt")), "lang:en_us\n");
  EXPECT_EQ(read_text(instance_file(".install.lock")), "ok");
  EXPECT_EQ(first.jobs(1), (std::vector<std::string>{"Prepare", "InstallGame", "InstallJava"}));
  EXPECT_EQ(first.log_count("-> Mod loader: none"), 1u);
  EXPECT_EQ(first.log_count("-> Mod loader version: none"), 1u);

  // The asset index, asked for once, is stored as served; a damaged copy is mended by a repair.
  Json version_json = Json::parse(*services_.file(version_path(release)));
  std::string index_path = path_of(version_json["assetIndex"]["url"]);
  auto index_file = data_ / "assets" / "indexes" /
                    (version_json["assetIndex"]["id"].get<std::string>() + ".json");
  EXPECT_EQ(services_.requests_to(index_path).size(), 1u);
  EXPECT_EQ(read_text(index_file), *services_.file(index_path));
  testing::write_text(index_file, R"({"objects": {}})");

  size_t before = services_.requests().size();
  fs::remove(instance_file(".install.lock"));
  auto again = run(spawn(1, vanilla()));
  EXPECT_EQ(again.value(1), nullptr);
  EXPECT_EQ(read_text(instance_file(".install.lock")), "ok");
  EXPECT_EQ(read_text(index_file), *services_.file(index_path));
  std::vector<std::string> asked;
  auto requests = services_.requests();
  for (size_t i = before; i < requests.size(); ++i) asked.push_back(requests[i].path);
  std::sort(asked.begin(), asked.end());
  auto runtime_index =
      Json::parse(*services_.file("/java" + std::string(fake_game::kRuntimeIndexPath)));
  std::vector<std::string> expected = {
      std::string(kManifestPath),
      version_path(release),
      path_of(Json::parse(*services_.file(version_path(release)))["assetIndex"]["url"]),
      "/java" + std::string(fake_game::kRuntimeIndexPath),
      path_of(runtime_index["linux"][fake_game::kJavaComponent][0]["manifest"]["url"]),
  };
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(asked, expected);
}

TEST_F(InstallEndToEnd, FabricAndForgeEndToEnd) {
  delay(std::string("/fabric/v2/versions/loader/") + std::string(fake_game::kRelease) + "/" +
            std::string(fake_game::kFabricLoader) + "/profile/json",
        std::chrono::milliseconds(300));
  auto fabric = run(spawn(1, with_loader("Fabric", fake_game::kFabricLoader)));
  EXPECT_EQ(fabric.value(1), nullptr) << fabric.result.err;
  std::string fabric_id = "fabric-loader-" + std::string(fake_game::kFabricLoader) + "-" +
                          std::string(fake_game::kRelease);
  auto fabric_profile =
      Json::parse(read_text(data_ / "versions" / fabric_id / (fabric_id + ".json")));
  EXPECT_EQ(fabric_profile["inheritsFrom"], fake_game::kRelease);
  EXPECT_EQ(fabric.jobs(1).back(), "InstallModLoader");
  EXPECT_EQ(fabric.log_count("-> Mod loader: Fabric"), 1u);
  EXPECT_EQ(read_text(instance_file(".install.lock")), "ok");

  fs::remove(instance_file(".install.lock"));
  auto forge = run(spawn(1, with_loader("Forge", fake_game::kForge)));
  EXPECT_EQ(forge.value(1), nullptr) << forge.result.err;
  std::string forge_id =
      std::string(fake_game::kRelease) + "-forge-" + std::string(fake_game::kForge);
  EXPECT_TRUE(fs::is_regular_file(data_ / "versions" / forge_id / (forge_id + ".json")));
  EXPECT_EQ(read_text(instance_file(".install.lock")), "ok");
}

// Two launchers on one data folder install one version into two instances at once. The server
// holds the first's large libraries half sent until the second, which has asked for the version's
// documents meanwhile, says it waits for their ".part" files: the two installs really overlap.
// Neither renames the other's half-written file into place, and the second finds the first's
// files in place and fetches none of them again: every file is asked for once, only the
// documents twice.
TEST_F(InstallEndToEnd, TwoLaunchersInstallingOneVersionAtOnceBothEndWithWholeLibraries) {
  testing::FakeGameServices services{
      {.asset_objects = 8, .extra_libraries = 3, .extra_library_size = 1'500'000}};
  services.write_endpoints(data_);
  auto path_in = [&](const Json& url) {
    return url.get<std::string>().substr(services.base_url().size());
  };
  auto manifest = Json::parse(*services.file(std::string(kManifestPath)));
  std::string release_path;
  for (const auto& v : manifest["versions"]) {
    if (v["id"] == fake_game::kRelease) release_path = path_in(v["url"]);
  }
  Json version_json = Json::parse(*services.file(release_path));
  std::vector<std::pair<fs::path, std::string>> libraries;
  std::vector<fs::path> held;
  for (const auto& library : version_json["libraries"]) {
    // Natives of other systems are not fetched.
    if (library.contains("rules") || !library["downloads"].contains("artifact")) continue;
    const Json& artifact = library["downloads"]["artifact"];
    auto file = data_ / "libraries" / artifact["path"].get<std::string>();
    libraries.emplace_back(file, artifact["sha1"].get<std::string>());
    auto path = path_in(artifact["url"]);
    std::string body = *services.file(path);
    if (body.size() < 1'000'000) continue;
    services.http().on("GET", path, FakeReply::stalling(body, body.size() / 2));
    held.push_back(file);
  }
  ASSERT_EQ(held.size(), 3u);
  fs::create_directories(data_ / "instances" / "other");

  std::vector<std::unique_ptr<testing::ChildProcess>> launchers;
  auto start = [&](std::string_view id) {
    launchers.push_back(std::make_unique<testing::ChildProcess>(
        std::vector<std::string>{testing::launcher_binary(), "--headless"}, env_));
    launchers.back()->write(spawn(1, vanilla(), 1, id));
  };
  start("inst");
  ASSERT_TRUE(services.http().wait_for_stall(held.size())) << launchers[0]->err();
  auto before_second = services.requests().size();
  start("other");
  for (const auto& file : held) {
    auto line = "[download][INFO] Waiting for " + file.string() +
                ".part: another launcher process is writing it";
    ASSERT_TRUE(launchers[1]->wait_for_line([&](const std::string& l) { return l.ends_with(line); },
                                            std::chrono::seconds(120)))
        << file << launchers[1]->err();
  }
  // The server's side: the second's requests came while the first's were being answered.
  EXPECT_GT(services.requests().size(), before_second);
  EXPECT_EQ(services.http().in_flight(), held.size());
  services.http().release_stalled();

  // Whichever answers, its libraries are whole at that moment, not only once the other is done.
  for (auto& launcher : launchers) {
    ASSERT_TRUE(testing::wait_for_answer(*launcher, 1)) << launcher->err();
    for (const auto& [file, sha1] : libraries) {
      EXPECT_EQ(shared::digest_file(file, shared::DigestKind::Sha1), sha1) << file;
    }
    launcher->close_input();
    ASSERT_EQ(launcher->wait(), 0) << launcher->err();
    auto run = testing::read_run(*launcher);
    EXPECT_EQ(run.value(1), nullptr) << run.result.err;
  }
  for (const auto& entry : fs::recursive_directory_iterator(data_ / "libraries")) {
    EXPECT_FALSE(entry.path().string().ends_with(".part")) << entry.path();
  }
  for (std::string_view id : {"inst", "other"}) {
    EXPECT_EQ(read_text(data_ / "instances" / id / ".install.lock"), "ok") << id;
  }
  std::map<std::string, int> asked;
  for (const auto& request : services.requests()) ++asked[request.path];
  auto runtime_index = "/java" + std::string(fake_game::kRuntimeIndexPath);
  std::set<std::string> documents = {
      std::string(kManifestPath), release_path, path_in(version_json["assetIndex"]["url"]),
      runtime_index,
      path_in(Json::parse(*services.file(
          runtime_index))["linux"][fake_game::kJavaComponent][0]["manifest"]["url"])};
  for (const auto& [path, times] : asked) {
    EXPECT_LE(times, documents.contains(path) ? 2 : 1) << path;
  }
}

// A library's ".part" is held by a process that never lets go: the install and a download of
// that file each end once the ".part" has not changed for the transfers' connect and low-speed
// time (90 s),
// with `Io` naming it, instead of waiting for ever. A download whose ".part" is let go meanwhile
// takes the leftover over and completes.
TEST_F(InstallEndToEnd, AFileAnotherProcessHoldsEndsItsInstallAndDownloadWithinTheBound) {
  Json version_json = Json::parse(*services_.file(version_path(fake_game::kRelease)));
  Json artifact;
  for (const auto& library : version_json["libraries"]) {
    if (!library.contains("rules") && library["downloads"].contains("artifact")) {
      artifact = library["downloads"]["artifact"];
      break;
    }
  }
  ASSERT_FALSE(artifact.is_null());
  auto library = data_ / "libraries" / artifact["path"].get<std::string>();
  auto extra = data_ / "extra" / "notes.bin";
  services_.http().on("GET", "/extra/notes.bin", FakeReply::text("extra bytes"));
  shared::Digest extra_sha1(shared::DigestKind::Sha1);
  extra_sha1.update("extra bytes");
  testing::PartHolder stopped(library.string() + ".part");
  testing::PartHolder leaving(extra.string() + ".part");
  ASSERT_TRUE(stopped.held() && leaving.held());

  auto download = [](int id, const std::string& url, const fs::path& file, Json checksum,
                     std::string_view task_id) {
    return call_line(id, "plugin:download|cmd_spawn_download_task",
                     {{"downloadTask",
                       {{"url", url},
                        {"file", file.string()},
                        {"checksum", checksum},
                        {"task_type", "Unknown"}}},
                      {"taskId", task_id},
                      {"channel", "__CHANNEL__:" + std::to_string(id)}});
  };
  // The bound waits out the transfers' connect and low-speed limits (90 s) of an unchanged
  // ".part"; the
  // program is told a shorter one, which the error names as it names the real one.
  auto env = env_;
  env["BRASK_TEST_HELD_PART_UNCHANGED_MS"] = "10000";
  testing::ChildProcess launcher({testing::launcher_binary(), "--headless"}, env);
  launcher.write(spawn(1, vanilla(), 1) +
                 download(2, artifact["url"].get<std::string>(), library,
                          {{"Sha1", artifact["sha1"]}}, "0c6f1f1e-8a4e-4b59-9d3c-5f0e2a1b7c01") +
                 download(3, services_.base_url() + "/extra/notes.bin", extra,
                          {{"Sha1", extra_sha1.finish_hex()}},
                          "0c6f1f1e-8a4e-4b59-9d3c-5f0e2a1b7c02"));
  ASSERT_TRUE(launcher.wait_for_line(
      [&](const std::string& line) {
        return line.ends_with("[download][INFO] Waiting for " + extra.string() +
                              ".part: another launcher process is writing it");
      },
      std::chrono::seconds(60)))
      << launcher.err();
  leaving.let_go();
  ASSERT_TRUE(testing::wait_for_answer(launcher, 3)) << launcher.err();
  // The bound is 10 s of an unchanged ".part"; the rest is room for a loaded machine.
  for (int id : {1, 2}) {
    ASSERT_TRUE(testing::wait_for_answer(launcher, id, std::chrono::seconds(120)))
        << id << launcher.err();
  }
  launcher.close_input();
  ASSERT_EQ(launcher.wait(), 0) << launcher.err();
  auto run = testing::read_run(launcher);

  EXPECT_EQ(run.value(3), nullptr);
  EXPECT_EQ(read_text(extra), "extra bytes");
  Json held = {{"kind", "Io"},
               {"message", library.string() +
                               ".part: another launcher process is writing it, and it has not "
                               "changed for 10 s; try again later"}};
  EXPECT_EQ(run.error(1), held);
  EXPECT_EQ(run.error(2), held);
  EXPECT_FALSE(fs::exists(library));
  EXPECT_FALSE(fs::exists(instance_file(".install.lock")));
  EXPECT_TRUE(services_.requests_to(path_of(artifact["url"].get<std::string>())).empty());
}

TEST_F(InstallEndToEnd, OneAtATimeACancelAndAnUnknownVersion) {
  std::string jar = client_jar_path(fake_game::kRelease);
  services_.http().on("GET", jar, FakeReply::stalling(*services_.file(jar), 16));
  testing::ChildProcess launcher({testing::launcher_binary(), "--headless"}, env_);
  launcher.write(spawn(1, vanilla(), 1));
  ASSERT_TRUE(services_.http().wait_for_stall());
  launcher.write(spawn(2, vanilla(), 2));
  ASSERT_TRUE(testing::wait_for_answer(launcher, 2)) << launcher.err();
  launcher.write(call_line(3, "plugin:install|cmd_cancel_install_task"));
  ASSERT_TRUE(testing::wait_for_answer(launcher, 1)) << launcher.err();
  launcher.write(spawn(4, {{"minecraft", "0.0.0"}}, 4));
  ASSERT_TRUE(testing::wait_for_answer(launcher, 4)) << launcher.err();
  launcher.close_input();
  ASSERT_EQ(launcher.wait(), 0) << launcher.err();
  auto result = testing::read_run(launcher);

  EXPECT_EQ(result.error(2), Json({{"kind", "AlreadyInstalling"}}));
  EXPECT_EQ(result.value(3), nullptr);
  Json aborted = result.error(1);
  EXPECT_EQ(aborted["kind"], "Aborted");
  EXPECT_TRUE(aborted["message"].get<std::string>().ends_with(" was cancelled")) << aborted;
  EXPECT_FALSE(fs::exists(instance_file(".install.lock")));
  auto at = [&](std::string_view suffix) {
    return std::find_if(result.logs.begin(), result.logs.end(),
                        [&](const std::string& l) { return l.ends_with(suffix); });
  };
  ASSERT_NE(at("Cancelling installation!"), result.logs.end());
  EXPECT_LT(at("Cancelling installation!"), at("Installation cancelled"));

  EXPECT_EQ(result.error(4), Json({{"kind", "VersionMetadataNotfound"}}));
  EXPECT_FALSE(fs::exists(data_ / "versions" / "0.0.0"));
}

// A network whose proxy answers every address with its own sign-in page: the install fails
// naming the page and the address it stood in for, and keeps nothing of it (no version file, no
// marker).
TEST_F(InstallEndToEnd, BehindANetworkSignInPageTheInstallNamesItAndKeepsNothing) {
  testing::FakeHttp portal;
  portal.on("*", "*", FakeReply::sign_in_page());
  env_["http_proxy"] = portal.base_url();
  auto result = run(spawn(1, vanilla()));
  EXPECT_EQ(
      result.error(1),
      Json({{"kind", "Network"},
            {"message", "the answer for url (" + services_.base_url() + std::string(kManifestPath) +
                            ") is a web page (HTTP status 200 OK), not the expected file: a "
                            "network sign-in page is the likely cause"}}));
  EXPECT_FALSE(portal.requests().empty()) << "asked through the proxy";
  EXPECT_TRUE(services_.requests().empty());
  EXPECT_FALSE(fs::exists(instance_file(".install.lock")));
  EXPECT_FALSE(fs::exists(data_ / "versions"));
}

}  // namespace
}  // namespace brask
