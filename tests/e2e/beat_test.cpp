// Beat analysis through --headless: the beat-tracking library downloaded from a fake host named
// in endpoints.json and checked against the digest built into the program, a generated click
// track analysed under two paths with one library call, and the library's two output lines.
#include <gtest/gtest.h>

#include "launcher_run.hpp"
#include "support/click_track.hpp"
#include "support/fake_http.hpp"
#include "support/scoped_env.hpp"

namespace brask {
namespace {

using testing::call_line;

TEST(BeatAnalysis, DownloadedLibraryAnalysesOneContentOnce) {
  testing::TempDir dir;
  testing::FakeHttp host;
  host.on("GET",
          "/brask-apps/beat-this-ffi/releases/download/v0.1.0-0802533/"
          "beat_this_ffi_x86_64-pc-windows-msvc.dll",
          testing::FakeReply::text(testing::read_text(BRASK_BEAT_THIS_STANDIN)));
  auto root = dir / "home" / ".brask";
  std::filesystem::create_directories(root);
  testing::write_text(root / "endpoints.json", Json{{"release_downloads", host.base_url()}}.dump());
  testing::write_click_track(dir / "clicks.wav", {.seconds = 3});
  std::filesystem::copy_file(dir / "clicks.wav", dir / "copy.wav");
  auto parse = [&](int id, const std::filesystem::path& file) {
    return call_line(id, "plugin:beat|cmd_parse_audio_file", {{"path", file.string()}});
  };

  auto env = testing::launcher_env(dir.path());
  for (const auto& [key, value] : testing::ScopedEnv::without_proxies()) env[key] = value;
  testing::ChildProcess launcher({testing::launcher_binary(), "--headless"}, env);
  // One call after another: the calls of one input run side by side.
  launcher.write(
      parse(1, dir / "clicks.wav") +
      call_line(2, "plugin:beat|cmd_spawn_download_library_task", {{"channel", "__CHANNEL__:5"}}));
  ASSERT_TRUE(testing::wait_for_answer(launcher, 2)) << launcher.err();
  launcher.write(parse(3, dir / "clicks.wav"));
  ASSERT_TRUE(testing::wait_for_answer(launcher, 3)) << launcher.err();
  launcher.write(parse(4, dir / "copy.wav"));
  ASSERT_TRUE(testing::wait_for_answer(launcher, 4)) << launcher.err();
  launcher.close_input();
  ASSERT_EQ(launcher.wait(), 0) << launcher.err();
  auto run = testing::read_run(launcher);

  EXPECT_EQ(run.error(1),
            (Json{{"kind", "Io"}, {"message", "No such file or directory (os error 2)"}}));
  EXPECT_EQ(run.value(2), nullptr);
  const Json& analysis = run.value(3);
  ASSERT_EQ(analysis["beats"].size(), 6u) << analysis["beats"];
  EXPECT_NEAR(analysis["beats"][1].get<double>() - analysis["beats"][0].get<double>(), 0.5, 0.021);
  EXPECT_EQ(run.value(4), analysis);
  EXPECT_EQ(run.plain, (std::vector<std::string>{"code=0"}));
  EXPECT_EQ(run.log_count(", " + analysis["beats"][5].dump() + "]"), 1u);
}

}  // namespace
}  // namespace brask
