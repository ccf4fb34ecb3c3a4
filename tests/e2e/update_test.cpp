// The self-update commands through the real binary: they reach the updater that start-up
// configures from the application context.
#include <gtest/gtest.h>

#include "launcher_run.hpp"

namespace brask {
namespace {

using testing::call_line;
using testing::run_launcher;

// Each case starts a fresh launcher with BRASK_UPDATE_BASE_URL set to the case's base and sends
// one stable-channel check. The exit code stays 0 because the failure comes back as an answer. An
// empty base fails at URL parsing. The loopback base parses and fails later, with kind Updater.
TEST(UpdateCommands, BaseFromTheEnvironmentIsCheckedBeforeAnyRequest) {
  struct Case {
    std::string base;
    std::string record;
  };
  const Case cases[] = {
      {"", R"({"kind":"UrlParse","message":"relative URL without a base"})"},
      {"http://127.0.0.1:9", R"({"kind":"Updater",)"},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    auto run =
        run_launcher(dir, call_line(1, "plugin:update|cmd_check_update", {{"channel", "stable"}}),
                     {{"BRASK_UPDATE_BASE_URL", c.base}});
    ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
    const Json* answer = run.answer(1);
    ASSERT_TRUE(answer);
    EXPECT_FALSE((*answer)["ok"].get<bool>());
    // The second record stops after its kind, so a prefix match checks only the kind and ignores
    // whatever message the updater gives.
    EXPECT_TRUE((*answer)["error"].dump().starts_with(c.record)) << (*answer)["error"].dump();
  }
}

// Cancelling when nothing is downloading still answers ok.
TEST(UpdateCommands, CancelWithoutADownloadAnswersAndUnknownChannelIsRejected) {
  testing::TempDir dir;
  auto run = run_launcher(
      dir, call_line(1, "plugin:update|cmd_cancel_update") + "\n" +
               call_line(2, "plugin:update|cmd_check_update", {{"channel", "weekly"}}));
  ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
  EXPECT_TRUE((*run.answer(1))["ok"].get<bool>());
  // An unknown channel is refused while the arguments are read, before the updater runs. The error
  // lists every accepted spelling of the variants.
  EXPECT_EQ((*run.answer(2))["error"],
            "invalid args `channel` for command `cmd_check_update`: unknown variant `weekly`, "
            "expected one of `Weekly`, `nightly`, `Release`, `stable`, `Snapshot`, `beta`");
}

}  // namespace
}  // namespace brask
