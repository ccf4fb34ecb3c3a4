#pragma once

// A few blocking steps (requests to one server, probes of child processes) side by side, never
// more than a limit at a time, so that a long list does not open a connection or start a
// process per item at once.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace brask::shared {

namespace detail {

// Runs `step(i)` for every index below `count`, at most `limit` at a time, in index order of
// starting. The calling thread runs steps too, so a limit of 1 (or a single item) starts no
// thread. The first exception of a step is rethrown once every running step has ended; the
// steps not yet started are skipped.
template <class Step>
void for_each_index_bounded(std::size_t count, std::size_t limit, Step step) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex mutex;  // guards `error`
  std::exception_ptr error;

  auto work = [&] {
    for (;;) {
      if (failed.load()) return;
      std::size_t i = next.fetch_add(1);
      if (i >= count) return;
      try {
        step(i);
      } catch (...) {
        std::lock_guard lock(mutex);
        if (!error) error = std::current_exception();
        failed = true;
        return;
      }
    }
  };

  std::size_t workers = std::min(std::max<std::size_t>(limit, 1), count);
  {
    std::vector<std::jthread> helpers;
    for (std::size_t i = 1; i < workers; ++i) helpers.emplace_back(work);
    if (workers > 0) work();
  }  // joins the helpers
  if (error) std::rethrow_exception(error);
}

}  // namespace detail

// Runs `step` on every item, at most `limit` at a time. Steps start in list order, a new one
// whenever one ends; the results come in the order in which their steps ended. The calling
// thread runs steps too, so a limit of 1 (or a single item) starts no thread. An exception of
// a step is rethrown here once every running step has ended; the steps not yet started are
// skipped.
template <class T, class Step>
auto map_as_completed(std::vector<T> items, std::size_t limit, Step step)
    -> std::vector<std::invoke_result_t<Step&, T&&>> {
  using Result = std::invoke_result_t<Step&, T&&>;
  std::vector<Result> results;
  results.reserve(items.size());
  std::mutex mutex;  // guards `results`
  detail::for_each_index_bounded(items.size(), limit, [&](std::size_t i) {
    Result result = std::invoke(step, std::move(items[i]));
    std::lock_guard lock(mutex);
    results.push_back(std::move(result));
  });
  return results;
}

// As `map_as_completed`, but the results come in the order of their items.
template <class T, class Step>
auto map_in_order(std::vector<T> items, std::size_t limit, Step step)
    -> std::vector<std::invoke_result_t<Step&, T&&>> {
  using Result = std::invoke_result_t<Step&, T&&>;
  // Each step writes only its own slot, so no lock is needed; optional, as a result need not
  // be default-constructible.
  std::vector<std::optional<Result>> slots(items.size());
  detail::for_each_index_bounded(items.size(), limit, [&](std::size_t i) {
    slots[i].emplace(std::invoke(step, std::move(items[i])));
  });
  std::vector<Result> results;
  results.reserve(slots.size());
  for (auto& slot : slots) results.push_back(std::move(*slot));
  return results;
}

}  // namespace brask::shared
