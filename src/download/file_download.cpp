/*
 * Runs one download task through a transfer engine while mirroring its progress into the shared
 * state. Byte hooks feed a speed meter, sampled on its own periodic thread, and the completed-byte
 * counter; the loop drives the engine until an outcome arrives or a stop ends it.
 */
#include "download/file_download.hpp"

#include "download/engine.hpp"
#include "download/speed_meter.hpp"
#include "shell/runtime.hpp"

namespace brask::download {

std::expected<void, DownloadError> download_file(const DownloadTask& task, DownloadState state,
                                                 std::stop_token stop,
                                                 const std::filesystem::path& existing_folder) {
  for (auto* cell : {&state->completed_tasks, &state->total_tasks, &state->completed_bytes,
                     &state->total_bytes, &state->speed}) {
    cell->store(0);
  }
  state->total_tasks = 1;
  state->completed_tasks = 0;

  SpeedMeter meter(state->speed);
  // Declared after the meter, so it is destroyed first and never samples a meter that is gone.
  shell::PeriodicThread meter_thread(SpeedMeter::kPeriod, [&meter] { meter.sample(); });
  TransferHooks hooks;
  hooks.on_bytes = [&](std::size_t, std::uint64_t bytes) {
    meter.add(bytes);
    state->completed_bytes += bytes;
  };
  hooks.on_reply = [&](std::size_t, std::optional<std::uint64_t> length) {
    // The task's size wins over the announced length: a task of 50,000 bytes whose reply announces
    // 60,000 reports 50,000.
    if (task.size_bytes) {
      state->total_bytes = *task.size_bytes;
    } else if (length) {
      state->total_bytes = *length;
    }
  };
  TransferEngine engine(std::move(hooks), 1);
  Transfer transfer = transfer_for(task, 0, task.url);
  transfer.refuse_web_page = true;
  transfer.existing_folder = existing_folder;
  engine.start(std::move(transfer));
  for (;;) {
    auto outcomes = engine.run(stop);
    // A stop that comes while the file is being put in place: it is there, or it is not.
    if (outcomes.empty() && stop.stop_requested()) outcomes = engine.settle();
    if (outcomes.empty()) {
      if (stop.stop_requested()) return std::unexpected(DownloadError::cancelled());
      continue;
    }
    if (!outcomes.front().result)
      return std::unexpected(std::move(outcomes.front().result.error()));
    // With neither a size nor a length, the total stays 0, so both byte counters end at 0.
    state->completed_bytes = state->total_bytes.load();
    state->completed_tasks = 1;
    return {};
  }
}

}  // namespace brask::download
