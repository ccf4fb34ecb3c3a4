#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <vector>

namespace brask::shell {

// A pool that grows a thread per waiting job up to `max_threads`; threads idle for a while
// leave. Command bodies block (on files, sockets, child processes), so a fixed pool would let a
// few long jobs starve every other call.
class ThreadPool {
 public:
  explicit ThreadPool(size_t max_threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void submit(std::function<void()> job);
  // Waits until no job is queued or running.
  void wait_idle();

 private:
  void worker();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> jobs_;
  size_t max_threads_;
  size_t live_ = 0;
  size_t waiting_ = 0;
  size_t running_ = 0;
  bool stopping_ = false;
};

// A task started on the Runtime. `abort()` requests the stop; the task ends at its next check
// of the stop token.
class TaskHandle {
 public:
  TaskHandle() = default;
  void abort() const;
  bool is_finished() const;
  void wait() const;
  std::stop_token token() const;
  bool valid() const { return state_ != nullptr; }
  // The task's number, unique in the process, counting from 1 (0 for no task).
  std::uint64_t id() const { return state_ ? state_->id : 0; }

 private:
  friend class Runtime;
  struct State {
    std::uint64_t id = 0;
    std::stop_source stop;
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
  };
  std::shared_ptr<State> state_;
};

// A plain thread that calls `tick` at once (or, with `first_tick_at_once` false, first after
// one interval) and then every `interval` until it is stopped: the progress reporters and meters
// of long jobs. A stop takes effect at once, not at the next tick, and no tick starts after it.
class PeriodicThread {
 public:
  PeriodicThread(std::chrono::milliseconds interval, std::function<void()> tick,
                 bool first_tick_at_once = true);
  // Stops and waits for the thread.
  ~PeriodicThread();
  PeriodicThread(const PeriodicThread&) = delete;
  PeriodicThread& operator=(const PeriodicThread&) = delete;

  // Raises the stop and waits until a tick under way has ended.
  void stop();

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopped_ = false;
  std::thread thread_;
};

// The launcher's async runtime: a worker pool sized by the cores for asynchronous commands and
// computations, and a pool that grows with demand for blocking work (files, sockets, child
// processes, long jobs). No task waits for another task, so neither pool can fill up with
// waiters.
class Runtime {
 public:
  Runtime();

  // On the worker pool.
  TaskHandle spawn(std::function<void(std::stop_token)> body);
  // On the blocking pool.
  TaskHandle spawn_blocking(std::function<void(std::stop_token)> body);

  // Raises the stop of every task still running or queued (the exit request).
  void request_stop_all();

  // Waits until every spawned task has ended.
  void wait_idle();
  // The same for at most `timeout`; false when tasks are still running then.
  bool wait_idle_for(std::chrono::milliseconds timeout);

 private:
  TaskHandle start(ThreadPool& pool, std::function<void(std::stop_token)> body);

  std::mutex live_mutex_;
  std::condition_variable live_cv_;
  std::map<std::uint64_t, std::stop_source> live_;
  // Declared first so it is destroyed last: tasks on the workers may start blocking work while
  // the runtime goes down.
  ThreadPool blocking_;
  ThreadPool workers_;
};

}  // namespace brask::shell
