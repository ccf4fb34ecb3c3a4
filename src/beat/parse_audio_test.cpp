// The beat plugin with the stand-in library: analyses of generated click tracks, the cache of
// results by audio content, the library's result codes, the library's file and its download.
#include "beat/parse_audio.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "beat/plugin.hpp"
#include "beat/standin/test_controls.hpp"
#include "folder/data_location.hpp"
#include "http/endpoints.hpp"
#include "shared/digest.hpp"
#include "support/click_track.hpp"
#include "support/command_harness.hpp"
#include "support/fake_http.hpp"
#include "support/plugin_calls.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace brask::beat {
namespace {

// The library build that install_library copies into the runtime folder and the download tests
// serve from the fake host; its path comes from the build definition BRASK_BEAT_THIS_STANDIN.
const std::filesystem::path kStandin = BRASK_BEAT_THIS_STANDIN;
// The request path a re-download fetches from the fake host, relative to the release_downloads
// base set in SetUp; until a test registers a reply for it, every download fails with
// AllSourceFailed.
constexpr const char* kSourcePath =
    "/brask-apps/beat-this-ffi/releases/download/v0.1.0-0802533/"
    "beat_this_ffi_x86_64-pc-windows-msvc.dll";

// Hex SHA-256 of a file, used both as the cache key and to compare with state().library.sha256;
// value() throws on failure, so an unreadable file fails the test instead of giving an empty key.
std::string sha256_of(const std::filesystem::path& file) {
  return shared::digest_file(file, shared::DigestKind::Sha256).value();
}

// Each test gets a fresh app with the plugin granted, its data folders under a temporary
// directory, and an endpoints file that sends downloads to the fake host.
class BeatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder::DataLocation location;
    location.root = dir_.path();
    location.runtime = dir_ / "runtime";
    location.cache = dir_ / "cache";
    // The plugin reads its runtime and cache folders from this managed DataLocation, so it must be
    // managed before any command runs.
    app_.manage(std::make_shared<folder::DataLocation>(location));
    testing::register_granted(app_, make_beat_plugin());
    // Runs on every fresh load of the library: loads_ therefore counts real analyses, not cache
    // answers, and the pending code and flags are handed to the library, then cleared so they
    // shape only one analysis.
    state().before_analysis = [this](const runtime_library::LoadedModule& module) {
      ++loads_;
      // value() throws when the loaded module lacks the test entry point, so a library build
      // without it fails the test at once.
      module.entry<BeatThisTestNextFn>(standin::kTestNext).value()(next_code_, next_flags_);
      next_code_ = 0;
      next_flags_ = 0;
    };
    testing::write_text(dir_ / "endpoints.json",
                        Json{{"release_downloads", host_.base_url()}}.dump());
    // Downloads resolve release_downloads through this file; TearDown points at a file that is
    // never created so later tests cannot reach this fake host.
    http::set_endpoints_file(dir_ / "endpoints.json");
  }
  void TearDown() override { http::set_endpoints_file(dir_ / "none.json"); }

  BeatPluginState& state() { return app_.state<BeatPluginState>(); }
  // The library's location under the runtime folder, as the plugin state's library description
  // lays it out.
  std::filesystem::path library_file() { return state().library.file(dir_ / "runtime"); }
  std::filesystem::path cache_file(const std::filesystem::path& audio) {
    return analysis_cache_file(dir_ / "cache", sha256_of(audio));
  }

  // Copying over any existing file restores the exact build, so the digest check passes and no
  // download is attempted.
  void install_library() {
    std::filesystem::create_directories(library_file().parent_path());
    std::filesystem::copy_file(kStandin, library_file(),
                               std::filesystem::copy_options::overwrite_existing);
  }

  // With the default track the first test expects 20 beats half a second apart over 501 frames,
  // i.e. 120 bpm for 10 seconds.
  std::filesystem::path click_track(const std::string& name, testing::ClickTrack track = {}) {
    auto file = dir_ / name;
    testing::write_click_track(file, track);
    return file;
  }

  Json parse_args(const std::filesystem::path& audio) { return {{"path", audio.string()}}; }

  // Proxy variables are cleared for the fixture's lifetime so requests reach the fake host
  // directly.
  testing::ScopedEnv env_{testing::ScopedEnv::without_proxies()};
  testing::TempDir dir_;
  testing::FakeHttp host_;
  shell::App app_;
  // Members are built in declaration order: harness_ needs app_, and beat_ needs harness_.
  testing::CommandHarness harness_{app_};
  testing::PluginCalls beat_{harness_, "beat"};
  int loads_ = 0;
  std::int32_t next_code_ = 0;
  std::uint32_t next_flags_ = 0;
};

std::vector<float> floats(const Json& list) {
  std::vector<float> out;
  for (const auto& item : list) out.push_back(item.get<float>());
  return out;
}

TEST_F(BeatTest, AClickTrackAt120BpmGivesBeatsHalfASecondApart) {
  install_library();
  auto audio = click_track("clicks.wav");
  ::testing::internal::CaptureStdout();
  Json analysis = beat_.value("cmd_parse_audio_file", parse_args(audio));
  std::string printed = ::testing::internal::GetCapturedStdout();

  auto beats = floats(analysis["beats"]);
  ASSERT_EQ(beats.size(), 20u) << analysis["beats"];
  EXPECT_NEAR(beats[0], 0.25, 0.03);
  // The tolerance is one frame plus a little: at 50 frames per second a frame is 20 ms, so a
  // spacing of 0.48 or 0.52 s still passes.
  for (size_t i = 1; i < beats.size(); ++i) EXPECT_NEAR(beats[i] - beats[i - 1], 0.5, 0.021);
  auto downbeats = floats(analysis["downbeats"]);
  ASSERT_EQ(downbeats.size(), 5u);
  // Every fourth beat counting from the first is a downbeat, so the second downbeat is beats[4].
  EXPECT_EQ(downbeats[1], beats[4]);

  const auto& shape = analysis["mel"]["shape"];
  ASSERT_EQ(shape.size(), 2u);
  // 501 frames: 10 s at 50 frames per second gives 500, plus the frame at time zero; 128 mel bands
  // each.
  EXPECT_EQ(shape[0], 501);
  EXPECT_EQ(shape[1], 128);
  EXPECT_EQ(analysis["mel"]["data"].size(), 501u * 128u);
  EXPECT_EQ(analysis["beat_logits"].size(), 501u);
  EXPECT_EQ(analysis["downbeat_logits"].size(), 501u);

  // The two lines of every library call, and the result kept under the audio's digest.
  EXPECT_TRUE(printed.starts_with("code=0\n[0.2")) << printed.substr(0, 200);
  // Exactly two newlines means exactly one library call printed its two lines.
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 2) << printed.substr(0, 200);
  auto cached = read_cached_analysis(cache_file(audio));
  ASSERT_TRUE(cached);
  // The cache holds exactly what was answered, so a later cache hit gives the same JSON.
  EXPECT_EQ(beat_analysis_json(*cached), analysis);
}

TEST_F(BeatTest, OneContentUnderTwoPathsIsAnalysedOnce) {
  install_library();
  auto first = click_track("first.wav", {.bpm = 90, .seconds = 4});
  std::filesystem::create_directory(dir_ / "elsewhere");
  auto second = dir_ / "elsewhere" / "Second Name.flac";
  // Same bytes under another folder, name and extension: the cache key is the content digest, so
  // the second call is answered from the cache.
  std::filesystem::copy_file(first, second);

  Json analysis = beat_.value("cmd_parse_audio_file", parse_args(first));
  EXPECT_EQ(beat_.value("cmd_parse_audio_file", parse_args(second)), analysis);
  EXPECT_EQ(loads_, 1);

  // A cache with a key more still answers; one lacking a key is analysed again and rewritten.
  auto cache = cache_file(first);
  auto text = testing::read_text(cache);
  // Replaces the opening brace with one that starts an unknown key, which reading tolerates.
  testing::write_text(cache, R"({"extra":[1,{"x":null}],)" + text.substr(1));
  EXPECT_EQ(beat_.value("cmd_parse_audio_file", parse_args(second)), analysis);
  EXPECT_EQ(loads_, 1);
  // Cuts the text at downbeat_logits and closes the object, dropping that key and every key after
  // it, so reading fails.
  testing::write_text(cache, text.substr(0, text.find(R"(,"downbeat_logits")")) + "}");
  EXPECT_EQ(beat_.value("cmd_parse_audio_file", parse_args(second)), analysis);
  EXPECT_EQ(loads_, 2);
  // The rewritten cache matches the earlier text byte for byte, since the same analysis is written
  // the same way.
  EXPECT_EQ(testing::read_text(cache), text);
}

TEST_F(BeatTest, NonFiniteValuesAreWrittenAsNullAndAnalysedAgain) {
  install_library();
  auto audio = click_track("clicks.wav", {.seconds = 2});
  // The library makes the first beat logit NaN and the first downbeat logit infinite, and both
  // come back as null.
  next_flags_ = standin::kTestNonFinite;
  Json analysis = beat_.value("cmd_parse_audio_file", parse_args(audio));
  EXPECT_TRUE(analysis["beat_logits"][0].is_null());
  EXPECT_TRUE(analysis["downbeat_logits"][0].is_null());
  EXPECT_TRUE(testing::read_text(cache_file(audio)).find(R"("beat_logits":[null,)") !=
              std::string::npos);

  Json again = beat_.value("cmd_parse_audio_file", parse_args(audio));
  EXPECT_EQ(loads_, 2) << "null does not read back, so the cache never answers";
  EXPECT_FALSE(again["beat_logits"][0].is_null());
  // The second analysis runs without flags, so its rewritten cache reads back.
  EXPECT_TRUE(read_cached_analysis(cache_file(audio)));
}

TEST_F(BeatTest, ANonZeroResultCodeIsAnErrorAndNothingIsCached) {
  install_library();
  auto audio = click_track("clicks.wav", {.seconds = 2});
  // The library answers 7 without analysing; the fixture clears the code after that load, so the
  // next call analyses normally.
  next_code_ = 7;
  EXPECT_EQ(
      beat_.error("cmd_parse_audio_file", parse_args(audio)),
      (Json{{"kind", "LibLoader"}, {"message", "parse_audio_file returned the error code 7"}}));
  EXPECT_FALSE(std::filesystem::exists(cache_file(audio)));
  EXPECT_TRUE(beat_.call("cmd_parse_audio_file", parse_args(audio)));
  // Two loads: the failed call still loaded the library before it returned the code.
  EXPECT_EQ(loads_, 2);
  EXPECT_TRUE(std::filesystem::exists(cache_file(audio)));

  // The stand-in's own code for a file that is no audio.
  testing::write_text(dir_ / "notes.wav", "not audio at all");
  EXPECT_EQ(
      beat_.error("cmd_parse_audio_file", parse_args(dir_ / "notes.wav")),
      (Json{{"kind", "LibLoader"}, {"message", "parse_audio_file returned the error code 2"}}));
  EXPECT_FALSE(std::filesystem::exists(cache_file(dir_ / "notes.wav")));
}

TEST_F(BeatTest, TheAudioFileMustBeReadable) {
  install_library();
  // A folder with an audio name passes the existence check but cannot be read as a file.
  std::filesystem::create_directory(dir_ / "folder.wav");
  struct Case {
    std::filesystem::path path;
    std::string message;
  } cases[] = {
      {dir_ / "missing.wav", "No such file or directory (os error 2)"},
      {dir_ / "folder.wav", "Invalid argument (os error 22)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(beat_.error("cmd_parse_audio_file", parse_args(c.path)),
              (Json{{"kind", "Io"}, {"message", c.message}}));
  }
  // A call without a path argument must be refused naming that argument; loads_ staying 0 shows
  // none of these calls reached the library.
  beat_.refused_for("cmd_parse_audio_file", Json::object(), "path");
  EXPECT_EQ(loads_, 0);
}

TEST_F(BeatTest, ACacheThatCannotBeWrittenOnlyCostsTheNextAnalysis) {
  install_library();
  auto audio = click_track("clicks.wav", {.seconds = 2});
  std::filesystem::create_directories(dir_ / "cache");
  // A file where the cache folder would go makes creating that folder fail, so nothing is cached
  // and the second call analyses again.
  testing::write_text(dir_ / "cache" / "beat_this", "a file where the folder would be");
  EXPECT_TRUE(beat_.call("cmd_parse_audio_file", parse_args(audio)));
  EXPECT_TRUE(beat_.call("cmd_parse_audio_file", parse_args(audio)));
  EXPECT_EQ(loads_, 2);
}

TEST_F(BeatTest, TheLibraryIsCheckedBeforeTheCache) {
  // The track exists before the library is installed, so the first analysis caches it normally.
  auto audio = click_track("clicks.wav", {.seconds = 2});
  install_library();
  Json analysis = beat_.value("cmd_parse_audio_file", parse_args(audio));

  // Missing: an error even though the analysis is cached.
  std::filesystem::remove(library_file());
  EXPECT_EQ(beat_.error("cmd_parse_audio_file", parse_args(audio)),
            (Json{{"kind", "Io"}, {"message", "No such file or directory (os error 2)"}}));

  // Altered: downloaded again, then the cache answers.
  testing::write_text(library_file(), "an altered library");
  // A library whose digest differs triggers a re-download; with no reply registered it fails and
  // the altered file is left as it was.
  EXPECT_EQ(beat_.error("cmd_parse_audio_file", parse_args(audio)),
            (Json{{"kind", "AllSourceFailed"}}));
  EXPECT_EQ(testing::read_text(library_file()), "an altered library");
  host_.on("GET", kSourcePath, testing::FakeReply::text(testing::read_text(kStandin)));
  EXPECT_EQ(beat_.value("cmd_parse_audio_file", parse_args(audio)), analysis);
  EXPECT_EQ(sha256_of(library_file()), state().library.sha256);
  // One load in all: after the re-download the cached analysis answers without loading the
  // library.
  EXPECT_EQ(loads_, 1);
}

TEST_F(BeatTest, TheDownloadCommands) {
  // Cancelling with no download running answers null.
  EXPECT_EQ(beat_.value("cmd_cancel_download_library_task"), Json()) << "nothing to cancel";
  EXPECT_EQ(beat_.error("cmd_spawn_download_library_task", {{"channel", "__CHANNEL__:1"}}),
            (Json{{"kind", "AllSourceFailed"}}));
  host_.on("GET", kSourcePath, testing::FakeReply::text(testing::read_text(kStandin)));
  EXPECT_EQ(beat_.value("cmd_spawn_download_library_task", {{"channel", "__CHANNEL__:2"}}), Json());
  // Progress is sent on channel 2, the one named in the spawn arguments, and the last message is
  // the DownloadFiles phase.
  auto progress = harness_.messages(2);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back()["phase"], "DownloadFiles");
  // The library that was just downloaded is installed and analyses an audio file.
  EXPECT_TRUE(beat_.call("cmd_parse_audio_file", parse_args(click_track("a.wav", {.seconds = 1}))));
}

}  // namespace
}  // namespace brask::beat
