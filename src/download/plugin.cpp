#include "download/plugin.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "download/file_download.hpp"
#include "download/log_targets.hpp"
#include "download/records.hpp"
#include "download/reporter.hpp"
#include "folder/data_location.hpp"
#include "http/url.hpp"
#include "log/log.hpp"
#include "shared/paths.hpp"

namespace brask::download {
namespace {

// A task the interface asks for: besides the record's own rules, it may only fetch over http
// or https and only write to an absolute path that does not climb out through "..".
struct RequestedTask {
  DownloadTask task;
};

}  // namespace
}  // namespace brask::download

namespace brask::shell {

template <>
struct ArgReader<download::RequestedTask> {
  static std::expected<download::RequestedTask, std::string> read(const Json& value) {
    auto task = ArgReader<download::DownloadTask>::read(value);
    if (!task) return std::unexpected(task.error());
    auto url = http::parse_absolute_url(task->url);
    if (!url || (url->scheme != "http" && url->scheme != "https")) {
      return std::unexpected(fmt::format("the URL must be an http or https URL: {}", task->url));
    }
    const auto& file = task->file;
    bool climbs =
        std::any_of(file.begin(), file.end(), [](const auto& part) { return part == ".."; });
    if (!file.is_absolute() || climbs || file.native().find('\0') != std::string::npos) {
      return std::unexpected(fmt::format(
          "the destination must be an absolute path without \"..\" components: {}", file.native()));
    }
    return download::RequestedTask{std::move(*task)};
  }
};

}  // namespace brask::shell

namespace brask::download {
namespace {

shell::Answer cmd_spawn_download_task(shell::Context& context, const shell::Args& args) {
  auto requested = args.required<RequestedTask>("downloadTask");
  auto task_id = args.required<shared::Uuid>("taskId");
  auto channel = args.channel("channel");
  auto& plugin = context.app.state<PluginState>();
  // The page downloads into the data folder only, and never through a pipe or a device.
  const auto& root = context.app.state<folder::DataLocation>().root;
  const auto& file = requested.task.file;
  if (!shared::is_within(root, file)) {
    throw shell::InvalidArgs(fmt::format(
        "invalid args `downloadTask` for command `cmd_spawn_download_task`: the destination must "
        "be inside the data folder {}: {}",
        root.string(), file.string()));
  }
  std::error_code ec;
  auto status = std::filesystem::status(file, ec);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    throw shell::InvalidArgs(fmt::format(
        "invalid args `downloadTask` for command `cmd_spawn_download_task`: the destination "
        "exists and is not a regular file: {}",
        file.string()));
  }

  // A second download under a running task's id could never be cancelled by it.
  auto started = plugin.jobs.try_start(task_id.to_string(), context);
  if (!started) {
    throw shell::InvalidArgs(fmt::format(
        "invalid args `taskId` for command `cmd_spawn_download_task`: a download under this "
        "task id is running already: {}",
        task_id.to_string()));
  }
  auto& job = *started;
  DownloadState state;
  std::expected<void, DownloadError> result;
  {
    DownloadProgressReporter reporter(channel, state);
    // The folder above the file's own (the instance's, or the data folder) is never made: a
    // download into an instance deleted a moment before fails instead of bringing its folder
    // back where no listing shows it.
    result =
        download_file(requested.task, state, job.stop_token(), file.parent_path().parent_path());
  }
  if (!result && result.error().kind == DownloadError::Kind::Aborted) {
    log::warn(log_targets::kDownload, "Installation cancelled");
    return std::unexpected(
        DownloadError{DownloadError::Kind::Aborted, job.cancelled_text()}.to_record());
  }
  if (!result) return std::unexpected(result.error().to_record());
  // A catalogue may list a file without a digest; it is saved all the same, but nothing vouches
  // for what arrived.
  if (requested.task.checksum.kind == Checksum::Kind::None) {
    log::warn(log_targets::kDownload, "Downloaded {} without a digest: its content went unchecked",
              requested.task.file.string());
  }
  return Json();
}

shell::Answer cmd_cancel_download_task(shell::Context& context, const shell::Args& args) {
  auto task_id = args.required<shared::Uuid>("taskId");
  auto& plugin = context.app.state<PluginState>();
  // Logged before the stop is requested, so that it always precedes the job's own line.
  plugin.jobs.cancel(task_id.to_string(),
                     [] { log::warn(log_targets::kDownload, "Cancelling installation!"); });
  return Json();
}

}  // namespace

shell::Plugin make_download_plugin() {
  shell::Plugin plugin;
  plugin.name = "download";
  plugin.commands = {
      {"cmd_spawn_download_task", shell::Command::Mode::blocking, cmd_spawn_download_task},
      {"cmd_cancel_download_task", shell::Command::Mode::sync, cmd_cancel_download_task},
  };
  plugin.setup = [](shell::App& app) { app.manage(std::make_shared<PluginState>()); };
  return plugin;
}

}  // namespace brask::download
