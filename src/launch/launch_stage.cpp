/*
 * Names each launch stage and turns a stage into its JSON event. The name table pairs each listed
 * `LaunchJob` with its text, and the event writer adds the download counters only for the stages
 * that carry them.
 */
#include "launch/launch_stage.hpp"

#include "shared/enum_names.hpp"

namespace brask::launch {
namespace {

// Each text is spelled exactly as its enumerator. That spelling is what the "job" field of every
// event carries.
constexpr auto kJobs = shared::enum_names<LaunchJob>({
    {LaunchJob::Prepare, "Prepare"},
    {LaunchJob::InstallAuthlibInjector, "InstallAuthlibInjector"},
    {LaunchJob::CompleteFiles, "CompleteFiles"},
    {LaunchJob::GenerateScriptlet, "GenerateScriptlet"},
    {LaunchJob::WaitForLaunch, "WaitForLaunch"},
    {LaunchJob::LogSettingUser, "LogSettingUser"},
    {LaunchJob::LogLwjglVersion, "LogLwjglVersion"},
    {LaunchJob::LogOpenALLoaded, "LogOpenALLoaded"},
    {LaunchJob::LogTextureLoaded, "LogTextureLoaded"},
});

}  // namespace

std::string_view launch_job_name(LaunchJob job) { return kJobs.text(job); }

Json launch_event_to_json(const LaunchStage& stage) {
  Json out = Json::object();
  out["job"] = launch_job_name(stage.job);
  // The two download stages are the only ones whose `progress` holds live counters. Every other
  // stage leaves the key out rather than writing an empty record.
  if (stage.has_progress()) out["progress"] = download::download_state_to_json(stage.progress);
  return out;
}

}  // namespace brask::launch
