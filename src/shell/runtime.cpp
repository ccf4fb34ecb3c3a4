/*
 * Implements a thread pool that grows on demand, task handles with cooperative stop, a ticking
 * thread, and a runtime that places tasks on two pools. Runtime::start wraps each body so that,
 * when the body returns, it marks the handle's shared State done and removes the task's stop
 * source from live_. request_stop_all and wait_idle read live_ under live_mutex_. ThreadPool
 * starts detached workers, counts them in live_, and its destructor waits for that count to reach
 * zero.
 */
#include "shell/runtime.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace brask::shell {

ThreadPool::ThreadPool(size_t max_threads) : max_threads_(max_threads) {}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    // Workers wake on stopping_, but a worker leaves only once jobs_ is empty, so every queued job
    // still runs before the destructor returns.
    stopping_ = true;
  }
  wake_.notify_all();
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return live_ == 0; });
}

void ThreadPool::submit(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
  // A thread starts only when queued jobs outnumber idle waiters. For example, with 2 waiting and
  // 3 queued, 2 < 3, so a worker is added unless live_ has reached max_threads_.
  if (waiting_ < jobs_.size() && live_ < max_threads_) {
    ++live_;
    // Detached: a thread leaves by itself when idle, and the destructor waits for every one.
    std::thread([this] { worker(); }).detach();
  }
  wake_.notify_one();
}

void ThreadPool::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return jobs_.empty() && running_ == 0; });
}

void ThreadPool::worker() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++waiting_;
    bool woke =
        wake_.wait_for(lock, std::chrono::seconds(30), [&] { return stopping_ || !jobs_.empty(); });
    --waiting_;
    // After 30 s with no job, woke is false and the thread leaves, lowering live_ so that a later
    // submit may start another.
    if (jobs_.empty() && (stopping_ || !woke)) {
      --live_;
      idle_.notify_all();
      return;
    }
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    ++running_;
    // The lock is released around the job so that submit and other workers are not held up by it;
    // running_ keeps wait_idle from returning meanwhile.
    lock.unlock();
    job();
    lock.lock();
    --running_;
    if (jobs_.empty() && running_ == 0) idle_.notify_all();
  }
}

void TaskHandle::abort() const {
  if (state_) state_->stop.request_stop();
}

bool TaskHandle::is_finished() const {
  if (!state_) return true;
  std::lock_guard lock(state_->mutex);
  return state_->done;
}

void TaskHandle::wait() const {
  if (!state_) return;
  std::unique_lock lock(state_->mutex);
  state_->done_cv.wait(lock, [&] { return state_->done; });
}

std::stop_token TaskHandle::token() const {
  return state_ ? state_->stop.get_token() : std::stop_token{};
}

PeriodicThread::PeriodicThread(std::chrono::milliseconds interval, std::function<void()> tick,
                               bool first_tick_at_once)
    : thread_([this, interval, first_tick_at_once, tick = std::move(tick)] {
        std::unique_lock lock(mutex_);
        // With first_tick_at_once false, the first tick waits one interval, which a stop cuts
        // short.
        if (!first_tick_at_once) wake_.wait_for(lock, interval, [this] { return stopped_; });
        while (!stopped_) {
          lock.unlock();
          tick();
          lock.lock();
          wake_.wait_for(lock, interval, [this] { return stopped_; });
        }
      }) {}

PeriodicThread::~PeriodicThread() { stop(); }

void PeriodicThread::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  wake_.notify_all();
  // The joinable check makes a second stop, or the destructor after stop, skip the join.
  if (thread_.joinable()) thread_.join();
}

namespace {

size_t worker_count() {
  unsigned cores = std::thread::hardware_concurrency();
  // At least two workers, even when hardware_concurrency reports 0 or 1.
  return std::max<size_t>(2, cores);
}

}  // namespace

// The blocking pool's cap only bounds a flood of calls: the rest wait in its queue.
Runtime::Runtime() : blocking_(512), workers_(worker_count()) {}

TaskHandle Runtime::spawn(std::function<void(std::stop_token)> body) {
  return start(workers_, std::move(body));
}

TaskHandle Runtime::spawn_blocking(std::function<void(std::stop_token)> body) {
  return start(blocking_, std::move(body));
}

TaskHandle Runtime::start(ThreadPool& pool, std::function<void(std::stop_token)> body) {
  TaskHandle handle;
  // Ids are shared by every Runtime in the process and start at 1.
  static std::atomic<std::uint64_t> next_id{1};
  auto state = std::make_shared<TaskHandle::State>();
  state->id = next_id++;
  handle.state_ = state;
  {
    std::lock_guard lock(live_mutex_);
    // The task is registered before it is queued, so request_stop_all reaches a task that has not
    // started, and wait_idle cannot return before it runs.
    live_.emplace(state->id, state->stop);
  }
  pool.submit([this, state, body = std::move(body)] {
    body(state->stop.get_token());
    {
      std::lock_guard lock(state->mutex);
      // done is set before the task leaves live_, so TaskHandle::wait can return slightly before
      // Runtime::wait_idle does.
      state->done = true;
    }
    state->done_cv.notify_all();
    std::lock_guard lock(live_mutex_);
    live_.erase(state->id);
    live_cv_.notify_all();
  });
  return handle;
}

void Runtime::request_stop_all() {
  std::lock_guard lock(live_mutex_);
  for (auto& [id, stop] : live_) stop.request_stop();
}

void Runtime::wait_idle() {
  std::unique_lock lock(live_mutex_);
  live_cv_.wait(lock, [&] { return live_.empty(); });
}

bool Runtime::wait_idle_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(live_mutex_);
  return live_cv_.wait_for(lock, timeout, [&] { return live_.empty(); });
}

}  // namespace brask::shell
