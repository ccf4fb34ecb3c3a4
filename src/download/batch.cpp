#include "download/batch.hpp"

#include <deque>
#include <numeric>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "download/engine.hpp"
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

constexpr std::string_view kTarget = "download";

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

std::expected<void, DownloadError> download_files(std::vector<DownloadTask> tasks,
                                                  config::DownloadConfig config,
                                                  DownloadState state, std::stop_token stop,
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

  SpeedMeter meter(state->speed);
  shell::PeriodicThread meter_thread(SpeedMeter::kPeriod, [&meter] { meter.sample(); });
  MirrorTable library_mirrors(config.mirror.libraries);
  MirrorTable asset_mirrors(config.mirror.assets);

  state->completed_tasks = 0;
  state->total_tasks = tasks.size();
  state->completed_bytes = 0;
  state->total_bytes = std::accumulate(
      tasks.begin(), tasks.end(), std::uint64_t{0},
      [](std::uint64_t sum, const DownloadTask& t) { return sum + t.size_bytes.value_or(0); });
  state->set_phase(DownloadPhase::DownloadFiles);

  const std::uint64_t limit = config.max_download_speed;
  TransferHooks hooks;
  hooks.on_bytes = [&](std::size_t, std::uint64_t bytes) {
    meter.add(bytes);
    state->completed_bytes += bytes;
  };
  if (limit >= kSpeedLimitThreshold) hooks.hold = [&] { return meter.rate() > limit; };
  // One flush of the file systems at the end instead of one per file: the files are checked by
  // their digests whenever a batch runs, so one damaged by a power loss before the end costs
  // only its download again.
  TransferEngine engine(std::move(hooks), kMaxInFlight, Durability::batch);
  std::unordered_set<std::string> written_folders;

  std::vector<Attempts> attempts(tasks.size());
  auto launch = [&](std::size_t index) {
    const DownloadTask& task = tasks[index];
    Attempts& at = attempts[index];
    ++at.number;
    MirrorTable* table = task.task_type == DownloadTaskType::Libraries ? &library_mirrors
                         : task.task_type == DownloadTaskType::Assets  ? &asset_mirrors
                                                                       : nullptr;
    at.mirror = table ? table->choose(at.tried) : nullptr;
    at.url = task.url;
    if (at.mirror) {
      ++at.mirror->in_use;
      shared::replace_all(
          at.url, task.task_type == DownloadTaskType::Libraries ? hosts.libraries : hosts.assets,
          at.mirror->text);
    }
    engine.start({index, at.url, task.file, task.checksum, task.size_bytes});
  };

  // Two tasks for one destination (identical files named by their digest) would write the same
  // ".part" file at once, and the later commit would fail on a file already renamed away: a twin
  // waits until the task before it for that destination has succeeded.
  std::unordered_map<std::string, std::deque<std::size_t>> twins;
  std::size_t next = 0;
  auto start_next = [&] {
    while (next < tasks.size()) {
      std::size_t index = next++;
      auto [entry, fresh] = twins.try_emplace(tasks[index].file.lexically_normal().native());
      if (!fresh) {
        entry->second.push_back(index);
        continue;
      }
      launch(index);
      return;
    }
  };
  while (next < tasks.size() && engine.in_flight() < engine.capacity()) start_next();
  while (engine.in_flight() > 0) {
    auto outcomes = engine.run(stop);
    if (stop.stop_requested()) return std::unexpected(DownloadError::cancelled());
    for (auto& outcome : outcomes) {
      Attempts& at = attempts[outcome.tag];
      if (at.mirror) --at.mirror->in_use;
      if (outcome.result) {
        ++state->completed_tasks;
        auto folder = tasks[outcome.tag].file.parent_path();
        written_folders.insert(folder.empty() ? "." : folder.native());
        auto entry = twins.find(tasks[outcome.tag].file.lexically_normal().native());
        // A finished file needs none of its texts any more.
        at = Attempts{};
        tasks[outcome.tag] = DownloadTask{};
        if (entry != twins.end() && !entry->second.empty()) {
          launch(entry->second.front());
          entry->second.pop_front();
          continue;
        }
        if (entry != twins.end()) twins.erase(entry);
        start_next();
        continue;
      }
      log::warn(kTarget, "Downloaded failed: {}, retried: {}", at.url, at.number);
      if (at.mirror) at.tried.push_back(at.mirror->text);
      if (at.number >= kMaxAttempts) return std::unexpected(std::move(outcome.result.error()));
      launch(outcome.tag);
    }
  }
  if (written_folders.empty()) return {};
  auto synced = shared::sync_file_systems({written_folders.begin(), written_folders.end()});
  if (!synced) return std::unexpected(DownloadError::io(synced.error()));
  return {};
}

}  // namespace brask::download
