/*
 * Tests pin down the wire shape of install errors and progress events. They cover the record and
 * display text of each error, the mapping of downloader errors, and the key order of event JSON.
 * They also check that a progress slot reports counters updated after the event was set.
 */
#include <gtest/gtest.h>

#include "download/records.hpp"
#include "install/install_error.hpp"
#include "install/install_event.hpp"
#include "version/version.hpp"

namespace brask::install {
namespace {

using Kind = InstallError::Kind;

// The keys of an object in their written order.
std::vector<std::string> keys(const Json& object) {
  std::vector<std::string> out;
  for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
  return out;
}

// Covers fixed-text variants, whose record holds only "kind", and payload variants, whose record
// adds "message" and whose display is the payload itself, except for InvalidVersionJson's prefixed
// text.
TEST(InstallError, RecordsSendThePayloadAloneAndDisplayTextsNameTheFault) {
  struct Case {
    InstallError error;
    Json record;
    std::string display;
  } cases[] = {
      {InstallError::of(Kind::AlreadyInstalling),
       {{"kind", "AlreadyInstalling"}},
       "Another instance is installing"},
      {InstallError::of(Kind::VersionMetadataNotfound),
       {{"kind", "VersionMetadataNotfound"}},
       "Version metadata not found in version manifest"},
      {InstallError::of(Kind::InstanceBroken),
       {{"kind", "InstanceBroken"}},
       "Bad instance.toml file"},
      {InstallError::of(Kind::ChunkLengthMismatch),
       {{"kind", "ChunkLengthMismatch"}},
       "Chunk length mismatch"},
      {InstallError::of(Kind::NoSupportedJavaRuntime),
       {{"kind", "NoSupportedJavaRuntime"}},
       "No supported java runtime"},
      {InstallError::invalid_version_json("client"),
       {{"kind", "InvalidVersionJson"}, {"message", "client"}},
       "Invalid version.json, missing client"},
      {InstallError::of(Kind::ChecksumMissmatch, "http://x/a.jar"),
       {{"kind", "ChecksumMissmatch"}, {"message", "http://x/a.jar"}},
       "http://x/a.jar"},
      {InstallError::network("error decoding response body"),
       {{"kind", "Network"}, {"message", "error decoding response body"}},
       "error decoding response body"},
      {InstallError::io(std::make_error_code(std::errc::permission_denied),
                        "/data/versions/1.20.1/1.20.1.json"),
       {{"kind", "Io"},
        {"message", "/data/versions/1.20.1/1.20.1.json: Permission denied (os error 13)"}},
       "/data/versions/1.20.1/1.20.1.json: Permission denied (os error 13)"},
      {InstallError::resolve_failed(version::VersionError::bad_version_json()),
       {{"kind", "ResolveVersionJsonFailed"}, {"message", "Bad Version JSON"}},
       "Bad Version JSON"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.to_record(), c.record) << c.display;
    // The key lists are compared as well, so "kind" must come before "message" and not merely be
    // present.
    EXPECT_EQ(keys(c.error.to_record()), keys(c.record));
    EXPECT_EQ(c.error.display(), c.display);
  }
}

// A converted error must look the same as the downloader's own, with the same kind name and the
// same record.
TEST(InstallError, DownloadErrorsKeepTheirVariantAndText) {
  using D = download::DownloadError::Kind;
  struct Case {
    D from;
    Kind to;
  } cases[] = {{D::Io, Kind::Io},
               {D::ChecksumMissmatch, Kind::ChecksumMissmatch},
               {D::Network, Kind::Network},
               {D::UrlParse, Kind::UrlParse},
               {D::ChunkLengthMismatch, Kind::ChunkLengthMismatch},
               {D::Aborted, Kind::Aborted}};
  for (const auto& c : cases) {
    // ChunkLengthMismatch is given an empty text because from() drops it, so its record can only
    // match the source's when the source had none.
    download::DownloadError error{c.from, c.from == D::ChunkLengthMismatch ? "" : "the text"};
    auto converted = InstallError::from(error);
    EXPECT_EQ(converted.kind, c.to);
    EXPECT_EQ(converted.kind_name(), error.kind_name());
    EXPECT_EQ(converted.to_record(), error.to_record());
  }
}

TEST(InstallEvent, TheTagComesFirstAndACaseWithoutValueHasNoValueKey) {
  // DownloadState is reached through ->, and these counters must show up unchanged in both the
  // Java download and the prefetch detail.
  download::DownloadState state;
  state->total_tasks = 3;
  state->completed_bytes = 10;
  struct Case {
    InstallEvent event;
    Json json;
  } cases[] = {
      {InstallEvent::prepare(), {{"job", "Prepare"}}},
      {InstallEvent::install_java(state),
       {{"job", "InstallJava"}, {"progress", download::download_state_to_json(state)}}},
      {InstallEvent::install_mod_loader(ModLoaderProgress::prepare()),
       {{"job", "InstallModLoader"}, {"progress", {{"phase", "prepare"}}}}},
      {InstallEvent::install_mod_loader(ModLoaderProgress::prefetch_dependencies(state)),
       {{"job", "InstallModLoader"},
        {"progress",
         {{"phase", "prefetchDependencies"},
          {"detail", download::download_state_to_json(state)}}}}},
      {InstallEvent::install_mod_loader(ModLoaderProgress::run_installer("Extracting json")),
       {{"job", "InstallModLoader"},
        {"progress", {{"phase", "runInstaller"}, {"detail", {{"message", "Extracting json"}}}}}}},
  };
  for (const auto& c : cases) {
    Json json = install_event_to_json(c.event);
    // Comparing the dumped strings makes key order part of the check, for example "job" before
    // "progress" and "phase" before "detail".
    EXPECT_EQ(json.dump(), c.json.dump());
  }
}

TEST(InstallEvent, DownloadProgressShowsTheLiveCounters) {
  InstallProgress progress;
  // A fresh slot holds the default Prepare event, which has no "progress" key.
  EXPECT_EQ(progress.to_json(), (Json{{"job", "Prepare"}}));
  download::DownloadState state;
  progress.set(InstallEvent::install_game(state));
  // The counter is written after set() took its copy, yet the JSON shows 7, so copies of a
  // DownloadState share their counters.
  state->completed_tasks = 7;
  EXPECT_EQ(progress.to_json()["progress"]["completedTasks"], 7);
  download::DownloadState installer;
  // set_mod_loader replaces the whole event, so the game download's counters no longer appear.
  progress.set_mod_loader(ModLoaderProgress::download_installer(installer));
  // The same sharing holds through the nested loader progress: the 4096 written afterwards reaches
  // "detail".
  installer->total_bytes = 4096;
  EXPECT_EQ(progress.to_json()["progress"]["phase"], "downloadInstaller");
  EXPECT_EQ(progress.to_json()["progress"]["detail"]["totalBytes"], 4096);
}

}  // namespace
}  // namespace brask::install
