#include "http/catalogue.hpp"

#include <algorithm>
#include <utility>

#include "http/endpoints.hpp"
#include "shared/retry.hpp"

namespace brask::http {

std::string catalogue_mirror_base(std::string_view path) {
  std::string base = endpoint("catalogue_mirror", kCatalogueMirror);
  while (base.ends_with('/')) base.pop_back();
  return base + std::string(path);
}

std::string translation_service_base() { return catalogue_mirror_base("/translate"); }

CataloguePace::CataloguePace(std::chrono::steady_clock::time_point deadline)
    : deadline_(deadline) {}

bool CataloguePace::ran_out() const {
  std::lock_guard lock(mutex_);
  return ran_out_;
}

bool CataloguePace::await_turn(const std::stop_token& stop) {
  for (;;) {
    std::chrono::steady_clock::time_point due;
    {
      std::lock_guard lock(mutex_);
      if (!ran_out_ && std::chrono::steady_clock::now() >= deadline_) ran_out_ = true;
      if (ran_out_) return false;
      due = not_before_;
    }
    if (due <= std::chrono::steady_clock::now()) return !stop.stop_requested();
    if (!shared::pause_until_unless_stopped(due, stop)) return false;
    // Another refusal may have put the turn later while this one waited: look again.
  }
}

bool CataloguePace::first_to_find_ran_out() {
  std::lock_guard lock(mutex_);
  return ran_out_ && !std::exchange(ran_out_told_, true);
}

void CataloguePace::hold_off(std::chrono::seconds wait) {
  std::lock_guard lock(mutex_);
  auto due = std::chrono::steady_clock::now() + wait;
  // Compared before it is kept: a wait past the deadline ends the asking, so nobody sits out
  // what is left of it for nothing.
  if (due > deadline_) ran_out_ = true;
  not_before_ = std::max(not_before_, due);
}

std::expected<SortedJson, CatalogueFault> CataloguePace::ask(HttpRequest request,
                                                             const std::stop_token& stop) {
  const auto called = std::chrono::steady_clock::now();
  if (!await_turn(stop)) {
    bool stopped = stop.stop_requested();
    return std::unexpected(CatalogueFault{
        .error = {stopped ? HttpError::Kind::Cancelled : HttpError::Kind::Transport,
                  stopped ? "the request was stopped before it was sent"
                          : "the catalogue was not asked: its wait would pass the deadline"},
        .retry_after = std::nullopt,
        .asked = false});
  }
  request.with_stop(stop);
  // A request's own time counts from its turn: the wait for it is the catalogue's, not the
  // request's.
  if (request.deadline) *request.deadline += std::chrono::steady_clock::now() - called;
  if (!request.deadline || *request.deadline > deadline_) request.deadline = deadline_;
  auto response = send_for_text(std::move(request), kCatalogueReply);
  if (!response) {
    bool cut_short = false;
    if (response.error().kind == HttpError::Kind::Transport &&
        std::chrono::steady_clock::now() >= deadline_) {
      // The deadline, not the catalogue, ended it: that is the asking's end, told once.
      std::lock_guard lock(mutex_);
      ran_out_ = cut_short = true;
    }
    return std::unexpected(CatalogueFault{
        .error = std::move(response.error()), .retry_after = std::nullopt, .asked = !cut_short});
  }
  if (auto fault = document_fault(*response)) {
    std::optional<std::chrono::seconds> retry_after;
    if (auto header = response->header("Retry-After"))
      retry_after = shared::parse_retry_after(*header);
    if (retry_after || response->status == 429) {
      hold_off(retry_after.value_or(kBusyCataloguePause));
    }
    return std::unexpected(CatalogueFault{std::move(*fault), retry_after});
  }
  auto value = read_json_reply(*response);
  if (!value) return std::unexpected(CatalogueFault{std::move(value.error()), std::nullopt});
  return std::move(*value);
}

}  // namespace brask::http
