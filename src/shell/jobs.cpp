/*
 * Keeps a table of running jobs by key, each with its own stop source. A stop of the call or the
 * exit token is forwarded to that source through stop callbacks. Each registration carries a
 * process-wide generation, and a Job erases its entry on destruction only if the generation still
 * matches. A replaced or cancelled entry is therefore never removed by the old Job.
 */
#include "shell/jobs.hpp"

#include <fmt/format.h>

#include <atomic>

namespace brask::shell {

struct Job::Entries {
  struct Entry {
    std::uint64_t generation;
    std::stop_source stop;
  };
  std::mutex mutex;
  std::map<std::string, Entry, std::less<>> by_key;
};

namespace {

// Generations are process-wide, not per table. A refused try_start still uses one up, so
// generations need not be consecutive.
std::uint64_t next_generation() {
  static std::atomic<std::uint64_t> next{1};
  return next++;
}

}  // namespace

Job::Job(std::shared_ptr<Entries> entries, std::string key, std::uint64_t generation,
         std::stop_source stop, const std::stop_token& call_stop, const std::stop_token& exit)
    : entries_(std::move(entries)),
      key_(std::move(key)),
      generation_(generation),
      stop_(std::move(stop)),
      forward_(std::make_unique<std::stop_callback<Forward>>(call_stop, Forward{stop_})),
      forward_exit_(std::make_unique<std::stop_callback<Forward>>(exit, Forward{stop_})) {}

std::string Job::cancelled_text() const {
  return fmt::format("task {} was cancelled", generation_);
}

// A moved-from Job has null entries_, which makes its destructor skip the table.
Job::Job(Job&& other) noexcept
    : entries_(std::move(other.entries_)),
      key_(std::move(other.key_)),
      generation_(other.generation_),
      stop_(std::move(other.stop_)),
      forward_(std::move(other.forward_)),
      forward_exit_(std::move(other.forward_exit_)) {}

Job::~Job() {
  // The stop callbacks are deregistered first, so neither the call's stop nor the exit can reach
  // this job's stop while it is being torn down.
  forward_.reset();
  forward_exit_.reset();
  if (!entries_) return;
  std::lock_guard lock(entries_->mutex);
  auto it = entries_->by_key.find(key_);
  // For example, job A (generation 3) under "k" is replaced by job B (generation 4). When A is
  // destroyed it sees 4 in the entry and leaves it alone.
  if (it != entries_->by_key.end() && it->second.generation == generation_) {
    entries_->by_key.erase(it);
  }
}

JobTable::JobTable() : entries_(std::make_shared<Job::Entries>()) {}

Job JobTable::start(std::string key, const std::stop_token& call_stop,
                    const std::stop_token& exit) {
  std::stop_source stop;
  auto generation = next_generation();
  {
    std::lock_guard lock(entries_->mutex);
    // Overwrites any entry under the key. The earlier Job keeps running, but its generation no
    // longer matches.
    entries_->by_key.insert_or_assign(key, Job::Entries::Entry{generation, stop});
  }
  return Job(entries_, std::move(key), generation, std::move(stop), call_stop, exit);
}

std::optional<Job> JobTable::try_start(std::string key, const std::stop_token& call_stop,
                                       const std::stop_token& exit) {
  std::stop_source stop;
  auto generation = next_generation();
  {
    std::lock_guard lock(entries_->mutex);
    // The check and the insert happen under one lock, so two concurrent try_start calls with the
    // same key cannot both succeed.
    if (entries_->by_key.contains(key)) return std::nullopt;
    entries_->by_key.emplace(key, Job::Entries::Entry{generation, stop});
  }
  return Job(entries_, std::move(key), generation, std::move(stop), call_stop, exit);
}

bool JobTable::cancel(std::string_view key, const std::function<void()>& before_stop) {
  std::stop_source stop;
  {
    std::lock_guard lock(entries_->mutex);
    auto it = entries_->by_key.find(key);
    if (it == entries_->by_key.end()) return false;
    stop = it->second.stop;
    entries_->by_key.erase(it);
  }
  // before_stop and request_stop run after the lock is released, so whatever they trigger may use
  // the table again without waiting on this mutex. The entry is already gone, so running() reports
  // false from here on.
  if (before_stop) before_stop();
  stop.request_stop();
  return true;
}

bool JobTable::running(std::string_view key) const {
  std::lock_guard lock(entries_->mutex);
  return entries_->by_key.contains(key);
}

}  // namespace brask::shell
