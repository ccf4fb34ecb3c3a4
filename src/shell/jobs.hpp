#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "shell/app.hpp"
#include "shell/channel.hpp"
#include "shell/runtime.hpp"

namespace brask::shell {

// The long jobs of the launcher (downloads, the update, install, launch, sign-in, library
// downloads) share one pattern: the spawn command runs the job itself, on the blocking pool,
// registered under a key so that a cancel command can stop it; progress goes out on the
// call's channel at a fixed period; the spawn's own answer says how the job ended.
//
//   auto job = state.jobs.start(task_id, context);
//   ProgressReporter reporter(channel, 100ms, [&] { return snapshot(); });
//   auto result = work(job.stop_token());
//
// A job stops when it is cancelled by its key, when the call's own stop is raised, and at once
// when the exit is requested.

class JobTable;

// A running job's registration. It leaves its table when destroyed, unless a later job under
// the same key has taken the entry (entries are released by generation).
class Job {
 public:
  Job(Job&&) noexcept;
  Job& operator=(Job&&) = delete;
  Job(const Job&) = delete;
  ~Job();

  std::stop_token stop_token() const { return stop_.get_token(); }
  bool stop_requested() const { return stop_.stop_requested(); }
  // Unique in the process, counting from 1.
  std::uint64_t generation() const { return generation_; }
  // How a stopped job's spawn command says so: "task <generation> was cancelled".
  std::string cancelled_text() const;

 private:
  friend class JobTable;
  struct Entries;
  // Forwards the call's stop to the job's own.
  struct Forward {
    std::stop_source stop;
    void operator()() const { stop.request_stop(); }
  };
  Job(std::shared_ptr<Entries> entries, std::string key, std::uint64_t generation,
      std::stop_source stop, const std::stop_token& call_stop, const std::stop_token& exit);

  std::shared_ptr<Entries> entries_;
  std::string key_;
  std::uint64_t generation_ = 0;
  std::stop_source stop_;
  std::unique_ptr<std::stop_callback<Forward>> forward_;
  std::unique_ptr<std::stop_callback<Forward>> forward_exit_;
};

// Running jobs by key (a task id). Thread-safe.
class JobTable {
 public:
  JobTable();

  // Registers a job of the call under `key`. A second job under a key in use takes the entry:
  // the first then runs on but can no longer be cancelled by the key.
  Job start(std::string key, const Context& call) {
    return start(std::move(key), call.stop, call.app.exit_token());
  }
  // Registers a job only when none runs under `key`.
  std::optional<Job> try_start(std::string key, const Context& call) {
    return try_start(std::move(key), call.stop, call.app.exit_token());
  }
  // The same with the stops given one by one.
  Job start(std::string key, const std::stop_token& call_stop = {},
            const std::stop_token& exit = {});
  std::optional<Job> try_start(std::string key, const std::stop_token& call_stop = {},
                               const std::stop_token& exit = {});

  // Stops the job under `key` and takes it out of the table; `before_stop` runs first, while
  // the job still runs. False when no job runs under the key.
  bool cancel(std::string_view key, const std::function<void()>& before_stop = {});
  bool running(std::string_view key) const;

 private:
  std::shared_ptr<Job::Entries> entries_;
};

// One job at a time (the update, install, launch, sign-in).
class JobSlot {
 public:
  // nullopt while a job runs.
  std::optional<Job> try_start(const Context& call) { return table_.try_start("", call); }
  std::optional<Job> try_start(const std::stop_token& call_stop = {}) {
    return table_.try_start("", call_stop);
  }
  bool cancel(const std::function<void()>& before_stop = {}) {
    return table_.cancel("", before_stop);
  }
  bool busy() const { return table_.running(""); }

 private:
  JobTable table_;
};

// Sends `snapshot()` on the channel at once, before the constructor returns (so the first
// message shows the job as it was before it started), and then every `period` until stopped or
// destroyed; nothing is sent once the stop is seen.
class ProgressReporter {
 public:
  ProgressReporter(Channel channel, std::chrono::milliseconds period,
                   std::function<Json()> snapshot)
      : first_sent_(send_first(channel, snapshot)),
        thread_(
            period,
            [channel = std::move(channel), snapshot = std::move(snapshot)] {
              channel.send(snapshot());
            },
            false) {}

  // Waits until the thread has ended (at once: it sleeps on the stop).
  void stop() { thread_.stop(); }

 private:
  static bool send_first(const Channel& channel, const std::function<Json()>& snapshot) {
    channel.send(snapshot());
    return true;
  }
  bool first_sent_;
  PeriodicThread thread_;
};

}  // namespace brask::shell
