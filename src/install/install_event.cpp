/*
 * Serialises the install's progress event, and its nested mod loader phase, into tagged JSON
 * objects whose tag key is written before any value key.
 */
#include "install/install_event.hpp"

#include "shared/enum_names.hpp"

namespace brask::install {
namespace {

using Phase = ModLoaderProgress::Phase;

// Phase tags are lower camel case ("downloadInstaller"), while the job tags in kJobs start with a
// capital ("InstallGame").
constexpr auto kPhases = shared::enum_names<Phase>({
    {Phase::Prepare, "prepare"},
    {Phase::DownloadInstaller, "downloadInstaller"},
    {Phase::PrefetchDependencies, "prefetchDependencies"},
    {Phase::RunInstaller, "runInstaller"},
});

constexpr auto kJobs = shared::enum_names<InstallJob>({
    {InstallJob::Prepare, "Prepare"},
    {InstallJob::InstallGame, "InstallGame"},
    {InstallJob::InstallJava, "InstallJava"},
    {InstallJob::InstallModLoader, "InstallModLoader"},
});

}  // namespace

Json mod_loader_progress_to_json(const ModLoaderProgress& progress) {
  Json out = Json::object();
  out["phase"] = kPhases.text(progress.phase);
  // Prepare has no value, so only "phase" is written; kCount is handled the same way instead of
  // producing a "detail".
  switch (progress.phase) {
    case Phase::Prepare:
    case Phase::kCount:
      break;
    case Phase::DownloadInstaller:
    case Phase::PrefetchDependencies:
      out["detail"] = download::download_state_to_json(progress.download);
      break;
    case Phase::RunInstaller:
      out["detail"] = Json{{"message", progress.message}};
      break;
  }
  return out;
}

Json install_event_to_json(const InstallEvent& event) {
  Json out = Json::object();
  out["job"] = kJobs.text(event.job);
  // Both download jobs write their shared counters as "progress", while the mod loader nests its
  // own tagged phase object there.
  switch (event.job) {
    case InstallJob::Prepare:
    case InstallJob::kCount:
      break;
    case InstallJob::InstallGame:
    case InstallJob::InstallJava:
      out["progress"] = download::download_state_to_json(event.download);
      break;
    case InstallJob::InstallModLoader:
      out["progress"] = mod_loader_progress_to_json(event.loader);
      break;
  }
  return out;
}

}  // namespace brask::install
