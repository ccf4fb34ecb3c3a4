#include "download/batch.hpp"

#include <algorithm>
#include <deque>
#include <numeric>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "download/checksum.hpp"
#include "download/engine.hpp"
#include "download/log_targets.hpp"
#include "download/speed_meter.hpp"
#include "download/verify.hpp"
#include "http/endpoints.hpp"
#include "http/url.hpp"
#include "log/log.hpp"
#include "shared/files.hpp"
#include "shared/text.hpp"
#include "shell/runtime.hpp"

namespace brask::download {
namespace {

// A service address without a trailing slash: what a mirror text replaces in a URL.
std::string service_prefix(std::string address) {
  while (address.ends_with('/')) address.pop_back();
  return address;
}

bool same_server(const http::Url& url, const std::string& service) {
  auto parsed = http::parse_absolute_url(service);
  return parsed && parsed->host == url.host && parsed->port == url.port;
}

// The mirrors of one kind of file, in the order configured (a text listed twice is one
// mirror), with how many attempts use each right now.
struct MirrorTable {
  struct Mirror {
    std::string text;
    int in_use = 0;
  };
  std::vector<Mirror> mirrors;

  explicit MirrorTable(const std::vector<std::string>& texts) {
    for (const auto& text : texts) {
      bool known = std::any_of(mirrors.begin(), mirrors.end(),
                               [&](const Mirror& m) { return m.text == text; });
      if (!known) mirrors.push_back({text, 0});
    }
  }

  // The least used mirror this task has not tried yet.
  Mirror* choose(const std::vector<std::string>& tried) {
    Mirror* best = nullptr;
    for (auto& m : mirrors) {
      if (std::find(tried.begin(), tried.end(), m.text) != tried.end()) continue;
      if (!best || m.in_use < best->in_use) best = &m;
    }
    return best;
  }
};

// Where one task stands between its attempts.
struct Attempts {
  int number = 0;
  std::vector<std::string> tried;
  MirrorTable::Mirror* mirror = nullptr;
  std::string url;
  std::uint64_t bytes = 0;  // written by the attempt under way
};

}  // namespace

DownloadHosts download_hosts() {
  return {
      service_prefix(http::endpoint("assets", "https://resources.download.minecraft.net")),
      service_prefix(http::endpoint("libraries", "https://libraries.minecraft.net")),
      service_prefix(http::endpoint("modrinth_cdn", "https://cdn.modrinth.com")),
  };
}

std::expected<DownloadTaskType, DownloadError> infer_task_type(const DownloadTask& task,
                                                               const DownloadHosts& hosts) {
  if (task.task_type != DownloadTaskType::Unknown) return task.task_type;
  auto url = http::parse_absolute_url(task.url);
  if (!url) return std::unexpected(DownloadError{DownloadError::Kind::UrlParse, url.error()});
  if (url->host.empty()) return DownloadTaskType::Unknown;
  if (same_server(*url, hosts.assets)) return DownloadTaskType::Assets;
  if (same_server(*url, hosts.libraries)) return DownloadTaskType::Libraries;
  if (same_server(*url, hosts.modrinth_cdn)) return DownloadTaskType::ModrinthMod;
  return DownloadTaskType::Unknown;
}

namespace {

// The tasks that still need fetching, each with its type known; `Aborted` after a stop.
std::expected<std::vector<DownloadTask>, DownloadError> tasks_to_fetch(
    std::vector<DownloadTask> tasks, DownloadState& state, const std::stop_token& stop,
    const DownloadHosts& hosts) {
  state->set_phase(DownloadPhase::VerifyExistingFiles);
  state->total_tasks = 0;
  tasks = verify_existing_files(std::move(tasks), state, stop);
  if (stop.stop_requested()) return std::unexpected(DownloadError::cancelled());
  for (auto& task : tasks) {
    auto type = infer_task_type(task, hosts);
    if (!type) return std::unexpected(type.error());
    task.task_type = *type;
  }
  return tasks;
}

// One call's fetching: the tasks left after the check, where each stands, and the engine that
// carries them.
class BatchRun {
 public:
  BatchRun(std::vector<DownloadTask> tasks, const config::DownloadConfig& config,
           DownloadState state, const DownloadHosts& hosts, const shared::RetryPolicy& retries)
      : tasks_(std::move(tasks)),
        hosts_(hosts),
        retries_(retries),
        state_(std::move(state)),
        meter_(state_->speed),
        meter_thread_(SpeedMeter::kPeriod, [this] { meter_.sample(); }),
        library_mirrors_(config.mirror.libraries),
        asset_mirrors_(config.mirror.assets),
        engine_(hooks(config.max_download_speed), kMaxInFlight, Durability::batch),
        attempts_(tasks_.size()) {
    start_counters();
  }

  std::expected<void, DownloadError> run(const std::stop_token& stop) {
    while (next_ < tasks_.size() && engine_.in_flight() < engine_.capacity()) start_next();
    while (engine_.in_flight() > 0 || !paused_.empty()) {
      launch_due();
      std::vector<TransferOutcome> outcomes;
      if (engine_.in_flight() > 0) {
        outcomes = engine_.run(stop, next_due());
      } else {
        shared::pause_until_unless_stopped(*next_due(), stop);
      }
      if (stop.stop_requested()) return std::unexpected(DownloadError::cancelled());
      for (auto& outcome : outcomes) {
        if (auto failed = take(outcome)) return std::unexpected(std::move(*failed));
      }
    }
    return sync_written_folders();
  }

 private:
  void start_counters() {
    state_->completed_tasks = 0;
    state_->total_tasks = tasks_.size();
    state_->completed_bytes = 0;
    state_->total_bytes = std::accumulate(
        tasks_.begin(), tasks_.end(), std::uint64_t{0},
        [](std::uint64_t sum, const DownloadTask& t) { return sum + t.size_bytes.value_or(0); });
    state_->set_phase(DownloadPhase::DownloadFiles);
  }

  TransferHooks hooks(std::uint64_t limit) {
    TransferHooks hooks;
    hooks.on_bytes = [this](std::size_t tag, std::uint64_t bytes) {
      meter_.add(bytes);
      attempts_[tag].bytes += bytes;
      state_->completed_bytes += bytes;
    };
    if (limit >= kSpeedLimitThreshold) {
      hooks.hold = [this, limit] { return meter_.rate() > limit; };
    }
    return hooks;
  }

  // The next attempt at a task, through the least used mirror it has not tried yet.
  void launch(std::size_t index) {
    const DownloadTask& task = tasks_[index];
    Attempts& at = attempts_[index];
    ++at.number;
    MirrorTable* table = task.task_type == DownloadTaskType::Libraries ? &library_mirrors_
                         : task.task_type == DownloadTaskType::Assets  ? &asset_mirrors_
                                                                       : nullptr;
    at.mirror = table ? table->choose(at.tried) : nullptr;
    at.url = task.url;
    if (at.mirror) {
      ++at.mirror->in_use;
      shared::replace_all(
          at.url, task.task_type == DownloadTaskType::Libraries ? hosts_.libraries : hosts_.assets,
          at.mirror->text);
    }
    engine_.start(transfer_for(task, index, at.url));
  }

  // Two tasks for one destination (identical files named by their digest) would write the same
  // ".part" file at once, and the later commit would fail on a file already renamed away: a twin
  // waits until the task before it for that destination has succeeded.
  void start_next() {
    while (next_ < tasks_.size()) {
      std::size_t index = next_++;
      auto [entry, fresh] = twins_.try_emplace(tasks_[index].file.lexically_normal().native());
      if (!fresh) {
        entry->second.push_back(index);
        continue;
      }
      launch(index);
      return;
    }
  }

  // Moves on from an ended attempt; the error that ends the call when it was the task's last.
  std::optional<DownloadError> take(TransferOutcome& outcome) {
    Attempts& at = attempts_[outcome.tag];
    if (at.mirror) --at.mirror->in_use;
    if (outcome.result) {
      succeeded(outcome.tag);
      return std::nullopt;
    }
    // The next attempt writes the file from its start again.
    state_->completed_bytes -= std::min(at.bytes, state_->completed_bytes.load());
    at.bytes = 0;
    const DownloadError& error = outcome.result.error();
    log::warn(log_targets::kDownload, "Downloaded failed: {}, retried: {}", at.url, at.number);
    log::warn(log_targets::kDownload, "Attempt {} at {} failed with {}: {}", at.number, at.url,
              error.kind_name(), error.message);
    if (at.mirror) at.tried.push_back(at.mirror->text);
    if (outcome.lasting || at.number >= retries_.attempts) {
      return std::move(outcome.result.error());
    }
    auto due =
        std::chrono::steady_clock::now() + retries_.pause_after(at.number, outcome.retry_after);
    paused_.emplace_back(due, outcome.tag);
    return std::nullopt;
  }

  // Starts the attempts whose pause is over.
  void launch_due() {
    auto now = std::chrono::steady_clock::now();
    for (auto it = paused_.begin(); it != paused_.end();) {
      if (it->first > now) {
        ++it;
        continue;
      }
      std::size_t index = it->second;
      it = paused_.erase(it);
      launch(index);
    }
  }

  std::optional<std::chrono::steady_clock::time_point> next_due() const {
    if (paused_.empty()) return std::nullopt;
    return std::min_element(paused_.begin(), paused_.end())->first;
  }

  void succeeded(std::size_t index) {
    ++state_->completed_tasks;
    // A file found in place (another launcher, or an earlier task of the same destination, put
    // it there) sent no bytes: its size counts as done all the same.
    if (attempts_[index].bytes == 0)
      state_->completed_bytes += tasks_[index].size_bytes.value_or(0);
    auto folder = tasks_[index].file.parent_path();
    written_folders_.insert(folder.empty() ? "." : folder.native());
    auto entry = twins_.find(tasks_[index].file.lexically_normal().native());
    // A finished file needs none of its texts any more.
    attempts_[index] = Attempts{};
    tasks_[index] = DownloadTask{};
    if (entry != twins_.end() && !entry->second.empty()) {
      launch(entry->second.front());
      entry->second.pop_front();
      return;
    }
    if (entry != twins_.end()) twins_.erase(entry);
    start_next();
  }

  std::expected<void, DownloadError> sync_written_folders() const {
    if (written_folders_.empty()) return {};
    auto synced = shared::sync_file_systems({written_folders_.begin(), written_folders_.end()});
    if (!synced) return std::unexpected(DownloadError::io(synced.error()));
    return {};
  }

  std::vector<DownloadTask> tasks_;
  const DownloadHosts& hosts_;
  const shared::RetryPolicy& retries_;
  DownloadState state_;
  SpeedMeter meter_;
  shell::PeriodicThread meter_thread_;
  MirrorTable library_mirrors_;
  MirrorTable asset_mirrors_;
  // One flush of the file systems at the end instead of one per file: the files are checked by
  // their digests whenever a batch runs, so one damaged by a power loss before the end costs
  // only its download again.
  TransferEngine engine_;
  std::unordered_set<std::string> written_folders_;
  std::vector<Attempts> attempts_;
  std::unordered_map<std::string, std::deque<std::size_t>> twins_;
  // Attempts waiting out their pause: when each may start, and its task.
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::size_t>> paused_;
  std::size_t next_ = 0;
};

}  // namespace

std::expected<void, DownloadError> download_files(std::vector<DownloadTask> tasks,
                                                  config::DownloadConfig config,
                                                  DownloadState state, std::stop_token stop,
                                                  const DownloadHosts& hosts,
                                                  const shared::RetryPolicy& retries) {
  auto left = tasks_to_fetch(std::move(tasks), state, stop, hosts);
  if (!left) return std::unexpected(std::move(left.error()));
  BatchRun batch(std::move(*left), config, std::move(state), hosts, retries);
  return batch.run(stop);
}

}  // namespace brask::download
