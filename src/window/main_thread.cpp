/*
 * Connects other threads to the GTK main context. post_to_main queues a job there, or runs it at
 * once when no loop runs. wait_on_main blocks on a promise until the started job reports a value.
 * Each pending Wait stays in g_waits, so ending the loop can settle all of them with nullopt.
 */
#include "window/main_thread.hpp"

#include <glib.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <set>

namespace brask::window {
namespace {

struct Wait {
  std::promise<std::optional<Json>> promise;
  std::once_flag once;
  // call_once keeps only the first value, whether it comes from the finish callback or from
  // shutdown.
  void settle(std::optional<Json> value) {
    std::call_once(once, [&] { promise.set_value(std::move(value)); });
  }
};

std::atomic<bool> g_running{false};
std::atomic<void*> g_window{nullptr};
std::mutex g_waits_mutex;
std::set<std::shared_ptr<Wait>> g_waits;

gboolean run_job(gpointer data) {
  auto* job = static_cast<std::function<void()>*>(data);
  (*job)();
  return G_SOURCE_REMOVE;
}

void free_job(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void set_desktop_loop_running(bool running) {
  g_running = running;
  if (running) return;
  // The set is swapped out under the lock and settled after the lock is released.
  std::set<std::shared_ptr<Wait>> waits;
  {
    std::lock_guard lock(g_waits_mutex);
    waits.swap(g_waits);
  }
  for (const auto& wait : waits) wait->settle(std::nullopt);
}

bool desktop_loop_running() { return g_running; }

void set_desktop_window(void* gtk_window) { g_window = gtk_window; }

void* desktop_window() { return g_window; }

void post_to_main(std::function<void()> job) {
  if (!g_running) return job();
  // On the context's own thread the job runs inline; otherwise it is queued. free_job deletes the
  // heap copy in either case.
  g_main_context_invoke_full(g_main_context_default(), G_PRIORITY_DEFAULT, run_job,
                             new std::function<void()>(std::move(job)), free_job);
}

std::optional<Json> wait_on_main(std::function<void(std::function<void(Json)>)> start) {
  if (!g_running) return std::nullopt;
  auto wait = std::make_shared<Wait>();
  auto future = wait->promise.get_future();
  {
    std::lock_guard lock(g_waits_mutex);
    // The wait is registered before posting, so a loop that ends meanwhile still settles it.
    g_waits.insert(wait);
  }
  post_to_main([wait, start = std::move(start)] {
    start([wait](Json value) {
      {
        std::lock_guard lock(g_waits_mutex);
        g_waits.erase(wait);
      }
      wait->settle(std::move(value));
    });
  });
  // The loop may have ended between the check above and the registration.
  if (!g_running) set_desktop_loop_running(false);
  return future.get();
}

}  // namespace brask::window
