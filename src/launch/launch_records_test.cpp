/*
 * Checks LaunchError's records, display texts and conversions, and the launch stage's JSON events,
 * all with table-driven cases. The first test pairs each error with its expected record and
 * display. The second compares each component error's conversion with an expected LaunchError
 * through operator==. The last test drives a SharedLaunchStage through download and non-download
 * stages, checking the job name, the live progress and the stage number.
 */
#include <gtest/gtest.h>

#include "download/records.hpp"
#include "install/install_error.hpp"
#include "instance/error.hpp"
#include "java_runtime/error.hpp"
#include "launch/launch_error.hpp"
#include "launch/launch_stage.hpp"
#include "version/version.hpp"

namespace brask::launch {
namespace {

using Kind = LaunchError::Kind;

TEST(LaunchError, RecordsCarryTheBarePayloadAndDisplayTheirTexts) {
  struct Case {
    LaunchError error;
    Json record;
    std::string display;
  } cases[] = {
      {LaunchError::of(Kind::AnothorInstanceLaunching),
       {{"kind", "AnothorInstanceLaunching"}},
       "Another instance is launching"},
      {LaunchError::invalid_version_json("assets"),
       {{"kind", "InvalidVersionJson"}, {"message", "assets"}},
       "Bad Version JSON, missing: assets"},
      {LaunchError::of(Kind::InvalidInstance, "Invalid instance config"),
       {{"kind", "InvalidInstance"}, {"message", "Invalid instance config"}},
       "Instance broken: Invalid instance config"},
      {LaunchError::of(Kind::TakeMinecraftStdoutFailed),
       {{"kind", "TakeMinecraftStdoutFailed"}},
       "Unabled to take Minecraft stdout"},
      {LaunchError::of(Kind::ChecksumMissmatch, "https://x/a.jar"),
       {{"kind", "ChecksumMissmatch"}, {"message", "https://x/a.jar"}},
       "https://x/a.jar"},
      {LaunchError::of(Kind::Other), {{"kind", "Other"}}, "Unhandled Error"},
      {LaunchError::of(Kind::NoSuitableJavaRuntime),
       {{"kind", "NoSuitableJavaRuntime"}},
       "No suitable Java runtime found"},
      {LaunchError::decompression_failed("bad entry"),
       {{"kind", "DecompressionFailed"}, {"message", "bad entry"}},
       "bad entry"},
      {LaunchError::game_exited_early("exit code: 1", {"Error: Could not find main class", ""}),
       {{"kind", "GameExitedEarly"},
        {"message",
         {{"status", "exit code: 1"}, {"lines", {"Error: Could not find main class", ""}}}}},
       "The game exited before it started: exit code: 1"},
  };
  // The cases cover a kind without payload (only "kind"), a prefixed text, a bare payload where
  // display is the payload itself, and GameExitedEarly, whose message is an object.
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.to_record(), c.record) << c.record.dump();
    EXPECT_EQ(c.error.display(), c.display);
  }

  // An account error travels as the account component's own record.
  auto account = account::AccountError::with_text(account::AccountError::Kind::Network, "down");
  auto wrapped = LaunchError::from(account);
  EXPECT_EQ(wrapped.to_record(),
            (Json{{"kind", "AccountError"}, {"message", account.to_record()}}));
  // The message is the account's record as an object, not its display text.
  EXPECT_TRUE(wrapped.to_record()["message"].is_object());
  EXPECT_EQ(wrapped.display(), account.display());
}

TEST(LaunchError, ConvertsTheErrorsOfTheComponentsItUses) {
  using D = download::DownloadError::Kind;
  using I = install::InstallError::Kind;
  using J = java_runtime::JavaRuntimeError::Kind;
  using V = version::VersionError::Kind;
  struct Case {
    LaunchError converted;
    LaunchError expected;
  } cases[] = {
      {LaunchError::from(version::VersionError{V::Io, "gone"}), LaunchError::of(Kind::Io, "gone")},
      {LaunchError::from(version::VersionError{V::JsonParse, "bad"}),
       LaunchError::of(Kind::VersionJsonParse, "bad")},
      {LaunchError::from(version::VersionError::bad_version_json()),
       LaunchError::invalid_version_json("")},
      {LaunchError::from(version::VersionError{V::InvalidMinecraftVersion, {}}),
       LaunchError::of(Kind::InvalidMinecraftVersion)},
      {LaunchError::from(download::DownloadError{D::ChecksumMissmatch, "u"}),
       LaunchError::of(Kind::ChecksumMissmatch, "u")},
      {LaunchError::from(download::DownloadError{D::UrlParse, "p"}), LaunchError::of(Kind::Other)},
      {LaunchError::from(download::DownloadError{D::ChunkLengthMismatch, {}}),
       LaunchError::of(Kind::ChunkLengthMismatch)},
      {LaunchError::from(download::DownloadError::cancelled()),
       LaunchError::of(Kind::Aborted, "the download was cancelled")},
      {LaunchError::from(install::InstallError::network("n")), LaunchError::of(Kind::Network, "n")},
      {LaunchError::from(install::InstallError::of(I::InstanceBroken)),
       LaunchError::of(Kind::InvalidInstance)},
      {LaunchError::from(install::InstallError::invalid_version_json("client")),
       LaunchError::invalid_version_json("client")},
      {LaunchError::from(install::InstallError::json_parse("j")),
       LaunchError::of(Kind::VersionJsonParse, "j")},
      {LaunchError::from(install::InstallError::of(I::InvalidAuthlibResponse)),
       LaunchError::of(Kind::Other)},
      {LaunchError::from(install::InstallError::of(I::ChecksumMissmatch, "f")),
       LaunchError::of(Kind::Other)},
      {LaunchError::from(
           instance::InstanceError{instance::InstanceError::Kind::InvalidInstanceConfig, {}}),
       LaunchError::of(Kind::InvalidInstance, "Invalid instance config")},
      {LaunchError::from(java_runtime::JavaRuntimeError::of(J::NoSuitableJavaRuntime)),
       LaunchError::of(Kind::NoSuitableJavaRuntime)},
      {LaunchError::from(java_runtime::JavaRuntimeError::of(J::Aborted, "stopped")),
       LaunchError::of(Kind::Other)},
  };
  // Equality compares kind, payload, account and lines, so any dropped or kept text shows up as a
  // mismatch; a failure prints the expected record.
  for (const auto& c : cases) EXPECT_EQ(c.converted, c.expected) << c.expected.to_record().dump();
}

TEST(LaunchEvent, OnlyTheDownloadStagesCarryTheirLiveProgress) {
  // Stages without a download serialise to the job name alone.
  EXPECT_EQ(launch_event_to_json(LaunchStage::of(LaunchJob::GenerateScriptlet)).dump(),
            R"({"job":"GenerateScriptlet"})");
  EXPECT_EQ(launch_event_to_json(LaunchStage::of(LaunchJob::LogTextureLoaded)).dump(),
            R"({"job":"LogTextureLoaded"})");

  download::DownloadState progress;
  SharedLaunchStage stage;
  // A new shared stage starts at Prepare.
  EXPECT_EQ(stage.to_json().dump(), R"({"job":"Prepare"})");
  stage.set(LaunchStage::install_authlib_injector(progress));
  // The stage holds the progress object itself, so changes made after set still appear in to_json.
  progress->total_tasks = 1;
  progress->completed_bytes = 512;
  Json event = stage.to_json();
  // "job" must come first in the event.
  EXPECT_EQ(event.begin().key(), "job");
  EXPECT_EQ(event["job"], "InstallAuthlibInjector");
  EXPECT_EQ(event["progress"], download::download_state_to_json(progress));
  EXPECT_EQ(event["progress"]["completedBytes"], 512);
  // InstallAuthlibInjector is stage number 1, and LogLwjglVersion below is 6.
  EXPECT_EQ(stage.number(), 1);

  stage.set(LaunchStage::complete_files(progress));
  EXPECT_EQ(stage.to_json()["job"], "CompleteFiles");
  stage.set(LaunchJob::LogLwjglVersion);
  EXPECT_EQ(stage.number(), 6);
  // Setting a plain job drops the progress from the event.
  EXPECT_FALSE(stage.to_json().contains("progress"));
}

}  // namespace
}  // namespace brask::launch
