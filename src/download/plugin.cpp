#include "download/plugin.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "download/file_download.hpp"
#include "download/records.hpp"
#include "download/reporter.hpp"
#include "shared/url.hpp"
#include "shell/log.hpp"

namespace brask::download {
namespace {

constexpr std::string_view kTarget = "download";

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
    auto url = shared::parse_absolute_url(task->url);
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

  DownloadState state;
  auto result = std::make_shared<std::optional<std::expected<void, DownloadError>>>();
  shell::TaskHandle job;
  {
    std::lock_guard lock(plugin.mutex);
    job = context.app.runtime().spawn(
        [task = std::move(requested.task), state, result](std::stop_token stop) {
          *result = download_file(task, state, stop);
        });
    // A second job under the same identifier takes the entry; the first can then no longer be
    // cancelled.
    plugin.tasks[task_id] = job;
  }
  {
    DownloadProgressReporter reporter(channel, state);
    job.wait();
  }
  bool cancelled =
      !*result || (!**result && (**result).error().kind == DownloadError::Kind::Aborted);
  {
    std::lock_guard lock(plugin.mutex);
    // Only this job's own entry: a later job under the same identifier stays cancellable.
    auto it = plugin.tasks.find(task_id);
    if (it != plugin.tasks.end() && it->second.id() == job.id()) plugin.tasks.erase(it);
  }
  if (cancelled) {
    log::warn(kTarget, "Installation cancelled");
    return std::unexpected(
        DownloadError{DownloadError::Kind::Aborted, fmt::format("task {} was cancelled", job.id())}
            .to_record());
  }
  if (!**result) return std::unexpected((**result).error().to_record());
  return Json();
}

shell::Answer cmd_cancel_download_task(shell::Context& context, const shell::Args& args) {
  auto task_id = args.required<shared::Uuid>("taskId");
  auto& plugin = context.app.state<PluginState>();
  std::lock_guard lock(plugin.mutex);
  auto it = plugin.tasks.find(task_id);
  if (it == plugin.tasks.end()) return Json();
  // Logged before the stop is requested, so that it always precedes the job's own line.
  log::warn(kTarget, "Cancelling installation!");
  it->second.abort();
  plugin.tasks.erase(it);
  return Json();
}

}  // namespace

shell::Plugin make_download_plugin() {
  shell::Plugin plugin;
  plugin.name = "download";
  plugin.commands = {
      {"cmd_spawn_download_task", shell::Command::Mode::async, cmd_spawn_download_task},
      {"cmd_cancel_download_task", shell::Command::Mode::sync, cmd_cancel_download_task},
  };
  plugin.setup = [](shell::App& app) { app.manage(std::make_shared<PluginState>()); };
  return plugin;
}

}  // namespace brask::download
