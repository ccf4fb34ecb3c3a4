/*
 * Checks how a Java runtime is picked from the runtime index, how a runtime's file manifest
 * becomes lists of downloads, executables and links, and how the whole install behaves against
 * fake services. choose_java_runtime and runtime_files are driven with hand-built values. The
 * MojangJava fixture prepares two fake game versions below a temporary data folder and calls
 * install_mojang_java into its runtime folder. The install tests look at what lands on disk, which
 * requests reach the fake services and which error kind each failure gives. Several tests replace
 * served files with serve_json between calls, so the fake services' state carries over from step
 * to step.
 */
#include "install/mojang_java.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "install/runtime_files.hpp"
#include "install/test_services.hpp"
#include "install/vanilla.hpp"
#include "support/log_capture.hpp"
#include "support/process.hpp"

namespace brask::install {
namespace {

namespace fs = std::filesystem;
namespace fake_game = brask::testing::fake_game;
using brask::testing::read_text;
using brask::testing::write_text;
using platform::Arch;
using platform::OsFamily;
using Kind = InstallError::Kind;

// A platform with only the family and the architecture set, the two fields the runtime choice is
// tested on; every other field keeps its default.
platform::PlatformInfo on(OsFamily family, Arch arch) {
  platform::PlatformInfo info;
  info.os_family = family;
  info.arch = arch;
  return info;
}

// A runtime that carries only a name, which is enough to tell which list entry was chosen.
java::JavaRuntimeInfo runtime_named(std::string name) {
  java::JavaRuntimeInfo info;
  info.version.name = std::move(name);
  return info;
}

// Each list in the index has names of its own, so a chosen name shows both which platform list it
// came from and its position in that list.
TEST(ChooseJavaRuntime, ThePlatformsListFirstThenItsFallback) {
  java::MojangJavaVersionList index;
  index.linux_x64["jre-legacy"] = {runtime_named("linux-1"), runtime_named("linux-2")};
  // Present but empty: Linux has no fallback list, so this component must give no runtime.
  index.linux_x64["empty"] = {};
  index.linux_i386["jre-legacy"] = {runtime_named("i386")};
  index.windows_x64["jre-legacy"] = {runtime_named("win64")};
  index.windows_x64["gamma"] = {runtime_named("win64-gamma")};
  // Empty on purpose, so Windows on Aarch64 must fall back to the X64 entry "win64". "gamma" has
  // its own Aarch64 entry and keeps "arm-gamma".
  index.windows_arm64["jre-legacy"] = {};
  index.windows_arm64["arm-only"] = {runtime_named("arm")};
  index.windows_arm64["gamma"] = {runtime_named("arm-gamma")};
  index.windows_x86["jre-legacy"] = {runtime_named("win32")};
  index.mac_os["jre-legacy"] = {runtime_named("mac")};
  index.mac_os_arm64["jre-legacy"] = {runtime_named("mac-arm")};
  index.gamecore["jre-legacy"] = {runtime_named("gamecore")};

  // An empty `chosen` expects the error NoSupportedJavaRuntime instead of a runtime.
  struct Case {
    platform::PlatformInfo platform;
    std::string component;
    std::optional<std::string> chosen;
  } cases[] = {
      {on(OsFamily::Linux, Arch::X64), "jre-legacy", "linux-1"},
      {on(OsFamily::Linux, Arch::X64), "empty", std::nullopt},
      {on(OsFamily::Linux, Arch::X64), "absent", std::nullopt},
      {on(OsFamily::Linux, Arch::X86), "jre-legacy", "i386"},
      {on(OsFamily::Linux, Arch::Aarch64), "jre-legacy", std::nullopt},
      {on(OsFamily::Linux, Arch::Arm), "jre-legacy", std::nullopt},
      {on(OsFamily::Windows, Arch::X64), "jre-legacy", "win64"},
      {on(OsFamily::Windows, Arch::X86), "jre-legacy", "win32"},
      // Its own list empty: the X64 runtime.
      {on(OsFamily::Windows, Arch::Aarch64), "jre-legacy", "win64"},
      {on(OsFamily::Windows, Arch::Aarch64), "gamma", "arm-gamma"},
      // Listed for Aarch64 but not for X64: none.
      {on(OsFamily::Windows, Arch::Aarch64), "arm-only", std::nullopt},
      {on(OsFamily::Macos, Arch::X64), "jre-legacy", "mac"},
      {on(OsFamily::Macos, Arch::Aarch64), "jre-legacy", "mac-arm"},
      {on(OsFamily::Macos, Arch::X86), "jre-legacy", std::nullopt},
  };
  for (const auto& c : cases) {
    auto chosen = choose_java_runtime(index, c.platform, c.component);
    // Names the platform and the component in each failure message, since all cases run inside one
    // test.
    std::string label = std::string(platform::os_family_name(c.platform.os_family)) + " " +
                        std::string(platform::arch_name(c.platform.arch)) + " " + c.component;
    if (c.chosen) {
      ASSERT_TRUE(chosen) << label;
      EXPECT_EQ(chosen->version.name, *c.chosen) << label;
    } else {
      ASSERT_FALSE(chosen) << label;
      EXPECT_EQ(chosen.error(), InstallError::of(Kind::NoSupportedJavaRuntime)) << label;
    }
  }
}

// A downloadable entry. The 40-character hex string is taken as a SHA-1 and the size as 1 byte,
// and both are checked below to reach the download record. The address is only carried along.
java::JavaFileInfo a_file(bool executable = false) {
  java::JavaFile file;
  file.downloads.raw = {std::string(40, 'a'), 1, "http://127.0.0.1:1/f"};
  file.executable = executable;
  return file;
}

TEST(RuntimeFiles, PathsAndLinkTargetsMustStayInTheRuntimesFolder) {
  // Only a path: runtime_files is judged by the lists it returns, and nothing is written below
  // this folder here.
  const fs::path dir = "/data/runtime/linux_amd64/jre-legacy";
  java::Manifest manifest;
  manifest.files["bin"] = java::JavaDirectory{};
  manifest.files["bin/java"] = a_file(true);
  manifest.files["lib/libjvm.so"] = a_file();
  manifest.files["legal/java.desktop/LICENSE"] = java::JavaLink{"../java.base/LICENSE"};
  // Seen from lib/server, "./../lib/./." leads back to lib, which is inside the runtime folder. So
  // this link is kept and makes the second of two links.
  manifest.files["lib/server"] = java::JavaLink{"./../lib/./."};
  auto files = runtime_files(manifest, dir);
  ASSERT_TRUE(files) << files.error().display();
  // The directory entry makes no download, so two downloads remain. bin/java comes first and is
  // the only executable.
  ASSERT_EQ(files->downloads.size(), 2u);
  EXPECT_EQ(files->downloads[0].file, dir / "bin/java");
  EXPECT_EQ(files->downloads[0].checksum, download::Checksum::sha1(std::string(40, 'a')));
  EXPECT_EQ(files->downloads[0].size_bytes, 1u);
  EXPECT_EQ(files->executables, std::vector<fs::path>{dir / "bin/java"});
  ASSERT_EQ(files->links.size(), 2u);
  EXPECT_EQ(files->links[0].file, dir / "legal/java.desktop/LICENSE");
  EXPECT_EQ(files->links[0].target, "../java.base/LICENSE");

  // These entry paths are absolute, climb above the folder, use a backslash or have an empty
  // segment. Whatever the entry's kind, each one is dropped with one warning that names it in
  // backticks, and the rest of the manifest still comes out.
  struct Case {
    std::string path;
    java::JavaFileInfo entry;
  } skipped[] = {
      {"../x", a_file()},
      {"/etc/x", a_file()},
      {"bin/../../x", a_file()},
      {"bin\\x", a_file()},
      {"bin//java", a_file()},
      {"../x", java::JavaDirectory{}},
      {"../x", java::JavaLink{"y"}},
  };
  for (const auto& c : skipped) {
    // Each case adds its single odd entry to the good manifest, so the counts must stay at two
    // downloads and two links.
    java::Manifest odd = manifest;
    odd.files[c.path] = c.entry;
    brask::testing::LogCapture log;
    auto result = runtime_files(odd, dir);
    ASSERT_TRUE(result) << c.path << ": " << result.error().display();
    EXPECT_EQ(result->downloads.size(), 2u) << c.path;
    EXPECT_EQ(result->links.size(), 2u) << c.path;
    auto records = log.records();
    ASSERT_EQ(records.size(), 1u) << c.path;
    EXPECT_EQ(records[0].level, log::Level::Warn);
    EXPECT_NE(records[0].message.find("`" + c.path + "`"), std::string::npos) << records[0].message;
  }

  // Link targets that leave the folder fail the whole manifest with JsonParse, naming the entry.
  // For "legal/x" pointing to "a/../../../x": down to a, back to legal, up to the runtime folder,
  // then out. An empty or absolute target is refused the same way.
  Case refused[] = {
      {"x", java::JavaLink{"../x"}},
      {"legal/x", java::JavaLink{"../../x"}},
      {"legal/x", java::JavaLink{"a/../../../x"}},
      {"x", java::JavaLink{"/usr/bin/java"}},
      {"x", java::JavaLink{""}},
      {"x", java::JavaLink{"a\\..\\..\\x"}},
  };
  for (const auto& c : refused) {
    java::Manifest bad = manifest;
    bad.files[c.path] = c.entry;
    auto result = runtime_files(bad, dir);
    ASSERT_FALSE(result) << c.path;
    EXPECT_EQ(result.error().kind, Kind::JsonParse) << c.path;
    EXPECT_NE(result.error().payload.find("`" + c.path + "`"), std::string::npos)
        << result.error().payload;
  }
}

// Installs against the fake services into a temporary data folder. SetUp prepares both fake game
// versions there, since the install reads their version files.
class MojangJava : public testing::WithFakeServices {
 protected:
  void SetUp() override {
    WithFakeServices::SetUp();
    for (auto id : {fake_game::kRelease, fake_game::kOldRelease}) {
      ASSERT_TRUE(game_download_tasks(id, game_directories(data_.path())));
    }
  }

  std::expected<void, InstallError> install(std::string_view minecraft,
                                            platform::PlatformInfo platform = on(OsFamily::Linux,
                                                                                 Arch::X64)) {
    // Uses the default download config and progress, and gives the places directly rather than
    // through JavaInstallPlaces::of.
    return install_mojang_java({}, minecraft, {}, {data_.path(), runtime_, std::move(platform)});
  }

  // The server path of the runtime's file manifest, the same for every component.
  std::string manifest_path() const {
    // The index lives below "/java" on the fake services. Stripping the base URL from the
    // manifest's address leaves the path that serve_json can replace.
    Json index = Json::parse(*services_.file("/java" + std::string(kJavaRuntimeIndexPath)));
    std::string url = index["linux"]["jre-legacy"][0]["manifest"]["url"];
    return url.substr(services_.base_url().size());
  }
  Json served_manifest() const { return Json::parse(*services_.file(manifest_path())); }

  // Every file and link below `dir`, relative to it.
  static std::set<std::string> entries_below(const fs::path& dir) {
    std::set<std::string> out;
    std::error_code ec;
    // The error_code overload ends the walk at the first error, so a missing folder gives an empty
    // set instead of an exception.
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      // Real folders are left out but links to folders are kept, so a link counts as an entry
      // whatever it points at.
      if (!it->is_directory() || it->is_symlink()) {
        out.insert(it->path().lexically_relative(dir).string());
      }
    }
    return out;
  }

  brask::testing::TempDir data_;
  fs::path runtime_ = data_.path() / "runtime";
  // Where the fake component's runtime lands on Linux X64, whose platform folder is "linux_amd64".
  fs::path gamma_ = runtime_ / "linux_amd64" / std::string(fake_game::kJavaComponent);
};

TEST_F(MojangJava, InstallsARuntimeThatRunsWithItsExecutableAndItsLink) {
  brask::testing::LogCapture log;
  ASSERT_TRUE(install(fake_game::kRelease));
  EXPECT_EQ(entries_below(gamma_),
            (std::set<std::string>{"bin/java", "legal/java.base/LICENSE",
                                   "legal/java.desktop/LICENSE", "release"}));
  // Only the executable gets exactly 0755; the plain file must have no execute bit at all.
  struct stat info {};
  ASSERT_EQ(::stat((gamma_ / "bin/java").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  ASSERT_EQ(::stat((gamma_ / "release").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0111, 0u);
  EXPECT_EQ(fs::read_symlink(gamma_ / "legal/java.desktop/LICENSE"), "../java.base/LICENSE");
  EXPECT_EQ(read_text(gamma_ / "legal/java.desktop/LICENSE"), "A fake licence.\n");
  // Running the installed java with -version shows that the executable bit and the downloaded
  // contents work together.
  auto run = brask::testing::run_process({(gamma_ / "bin/java").string(), "-version"}, {}, "");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(log.count(log::Level::Info, "install::java", "Creating links and setting permissions"),
            1u);

  // A version naming no component gets "jre-legacy".
  ASSERT_TRUE(install(fake_game::kOldRelease));
  EXPECT_TRUE(fs::is_regular_file(runtime_ / "linux_amd64" / "jre-legacy" / "bin/java"));

  // Present files cost the index and the manifest only; a damaged one is fetched alone.
  write_text(gamma_ / "release", "damaged");
  size_t before = services_.requests().size();
  ASSERT_TRUE(install(fake_game::kRelease));
  auto requests = services_.requests();
  ASSERT_EQ(requests.size() - before, 3u);
  EXPECT_EQ(requests[before].path, "/java" + std::string(kJavaRuntimeIndexPath));
  EXPECT_EQ(requests[before + 1].path, manifest_path());
  EXPECT_TRUE(requests[before + 2].path.ends_with("/release")) << requests[before + 2].path;
  EXPECT_EQ(read_text(gamma_ / "release"), "JAVA_VERSION=\"17.0.8\"\n");
}

TEST_F(MojangJava, TwoInstallsOfOneRuntimeTogetherBothSucceed) {
  std::expected<void, InstallError> other;
  {
    // The jthread joins at the end of the block, so `other` is written before it is read below.
    std::jthread first([&] { other = install(fake_game::kRelease); });
    auto mine = install(fake_game::kRelease);
    EXPECT_TRUE(mine) << mine.error().display();
  }
  EXPECT_TRUE(other) << other.error().display();
  // Both runs write the same files, yet exactly the four entries remain and the link's target
  // stays readable.
  EXPECT_EQ(entries_below(gamma_),
            (std::set<std::string>{"bin/java", "legal/java.base/LICENSE",
                                   "legal/java.desktop/LICENSE", "release"}));
  EXPECT_EQ(read_text(gamma_ / "legal/java.desktop/LICENSE"), "A fake licence.\n");
}

TEST_F(MojangJava, RefusesEntriesAndLinksThatLeaveTheRuntimesFolder) {
  // Each case adds entries to the served manifest and starts again from an empty runtime folder.
  Json original = served_manifest();
  struct Case {
    std::string name;
    Json files;
    Kind kind;
  } cases[] = {
      {"a link pointing outside",
       {{"legal/x", {{"type", "link"}, {"target", "../../../../outside"}}}},
       Kind::JsonParse},
      // Each link alone stays inside; followed together, the first leads out.
      {"links leading out together",
       {{"a", {{"type", "link"}, {"target", "b/.."}}}, {"b", {{"type", "link"}, {"target", "."}}}},
       Kind::Io},
  };
  // In the second case, `a` alone reads b/.. and stays inside on paper. But `b` points at the
  // runtime folder itself, so once it is followed, b/.. is linux_amd64, outside.
  for (const auto& c : cases) {
    Json manifest = original;
    for (const auto& [path, entry] : c.files.items()) manifest["files"][path] = entry;
    serve_json(manifest_path(), manifest.dump());
    fs::remove_all(runtime_);
    auto result = install(fake_game::kRelease);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().kind, c.kind) << c.name << ": " << result.error().display();
    EXPECT_FALSE(fs::exists(runtime_ / "linux_amd64" / "x")) << c.name;
    EXPECT_FALSE(fs::exists(data_.path() / "outside")) << c.name;
    // The links that lead out are gone again.
    EXPECT_FALSE(fs::is_symlink(gamma_ / "a")) << c.name;
    // A JsonParse refusal comes before anything is written, so not even the component folder
    // exists.
    if (c.kind == Kind::JsonParse) {
      EXPECT_FALSE(fs::exists(gamma_)) << c.name;
    }
  }

  // A file named above the folder is left out; the runtime is installed without it.
  Json above = original;
  // The entry "../x" copies a real file's entry, so only its path is wrong. It is skipped with a
  // warning and the install succeeds.
  above["files"]["../x"] = original["files"]["release"];
  serve_json(manifest_path(), above.dump());
  fs::remove_all(runtime_);
  auto installed = install(fake_game::kRelease);
  ASSERT_TRUE(installed) << installed.error().display();
  EXPECT_TRUE(fs::is_regular_file(gamma_ / "release"));
  EXPECT_FALSE(fs::exists(runtime_ / "linux_amd64" / "x"));

  // A folder of the runtime replaced by a link leading out: nothing is written through it.
  serve_json(manifest_path(), original.dump());
  fs::remove_all(runtime_);
  fs::create_directories(gamma_);
  fs::create_directories(data_.path() / "elsewhere");
  // bin is a link leading out to "elsewhere". The install must stop with Io rather than write
  // bin/java through it.
  fs::create_directory_symlink(data_.path() / "elsewhere", gamma_ / "bin");
  auto result = install(fake_game::kRelease);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, Kind::Io);
  EXPECT_TRUE(fs::is_empty(data_.path() / "elsewhere"));
}

TEST_F(MojangJava, FailsWithTheStepsError) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string minecraft;
    platform::PlatformInfo platform;
    Kind kind;
  } cases[] = {
      {"no version file", [] {}, "1.0", on(OsFamily::Linux, Arch::X64), Kind::Io},
      {"a version id naming another folder", [] {}, "../1.20.1", on(OsFamily::Linux, Arch::X64),
       Kind::Io},
      {"not a version file",
       [&] { write_text(data_.path() / "versions/1.20.1/1.20.1.json", "{\"id\": 1}"); }, "1.20.1",
       on(OsFamily::Linux, Arch::X64), Kind::JsonParse},
      {"no runtimes for the platform", [] {}, std::string(fake_game::kOldRelease),
       on(OsFamily::Linux, Arch::Aarch64), Kind::NoSupportedJavaRuntime},
      {"no runtime of the component",
       [&] {
         Json index = Json::parse(*services_.file("/java" + std::string(kJavaRuntimeIndexPath)));
         index["linux"].erase("jre-legacy");
         serve_json("/java" + std::string(kJavaRuntimeIndexPath), index.dump());
       },
       std::string(fake_game::kOldRelease), on(OsFamily::Linux, Arch::X64),
       Kind::NoSupportedJavaRuntime},
      {"an index that is no index",
       [&] { serve_json("/java" + std::string(kJavaRuntimeIndexPath), "{}"); },
       std::string(fake_game::kOldRelease), on(OsFamily::Linux, Arch::X64), Kind::Network},
  };
  // The arrangements change the shared fake services and are never undone, so later cases see
  // them. For example, the index without "jre-legacy" stays in place until the last case serves
  // "{}" over it.
  for (const auto& c : cases) {
    c.arrange();
    auto result = install(c.minecraft, c.platform);
    // An id such as "../1.20.1" fails as Io, the same kind as a missing version file.
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().kind, c.kind) << c.name << ": " << result.error().display();
  }
  // Every failure above comes before anything is written, so the runtime folder was never created.
  EXPECT_FALSE(fs::exists(runtime_));
}

// The runtime index refused for a while (429), or a network's sign-in page in its place: the
// error names the status or the page and the index's address, not the reader's complaint.
TEST_F(MojangJava, AnIndexThatIsNoDocumentIsNamedByItsStatusOrAsAWebPage) {
  // The index's path and its full address, which the expected messages quote.
  const std::string path = "/java" + std::string(kJavaRuntimeIndexPath);
  const std::string url = services_.base_url() + path;
  struct Case {
    brask::testing::FakeReply reply;
    std::string message;
  } cases[] = {
      {brask::testing::FakeReply::text("slow down", 429),
       "HTTP status client error (429 Too Many Requests) for url (" + url + ")"},
      {brask::testing::FakeReply::sign_in_page(),
       "the answer for url (" + url +
           ") is a web page (HTTP status 200 OK), not the expected file: a network sign-in page "
           "is the likely cause"},
  };
  for (const auto& c : cases) {
    // Replaces the index's reply with this case's, so the install fails at its first fetch.
    services_.http().on("GET", path, c.reply);
    auto result = install(std::string(fake_game::kOldRelease), on(OsFamily::Linux, Arch::X64));
    ASSERT_FALSE(result) << c.message;
    // The whole error must equal a Network error with exactly this message.
    EXPECT_EQ(result.error(), InstallError::network(c.message));
  }
  EXPECT_FALSE(fs::exists(runtime_));
}

}  // namespace
}  // namespace brask::install
