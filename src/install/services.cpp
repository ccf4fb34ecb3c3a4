/*
 * Classifies HTTP failures as passing or final, and fetches documents with retries spaced by a
 * RetryPolicy under one overall deadline. get_document judges each reply with
 * http::document_fault. It stops on success, a final fault, the last attempt, a pause that would
 * pass the deadline, or a stop. get_reply fixes the cap at kMaxReplyBytes and rewrites the
 * TooLarge message with the url.
 */
#include "install/services.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "install/log_targets.hpp"
#include "log/log.hpp"

namespace brask::install {

bool is_passing_fault(const http::HttpError& error) {
  switch (error.kind) {
    case http::HttpError::Kind::Transport:
      return true;
    case http::HttpError::Kind::Status:
      // For example, 503 and 429 are retried, while 511 and 404 are not.
      return error.status == 408 || error.status == 429 ||
             (error.status >= 500 && error.status < 600 && error.status != 511);
    case http::HttpError::Kind::Cancelled:
    case http::HttpError::Kind::Aborted:
    case http::HttpError::Kind::TooLarge:
    case http::HttpError::Kind::Decode:
    case http::HttpError::Kind::WebPage:
      // The remaining kinds fall through to false and are final.
      break;
  }
  return false;
}

std::expected<http::HttpResponse, http::HttpError> get_document(const std::string& url,
                                                                std::size_t cap,
                                                                std::stop_token stop,
                                                                const shared::RetryPolicy& retries,
                                                                std::chrono::milliseconds within) {
  // A policy with zero or negative attempts still makes one request.
  const int attempts = std::max(retries.attempts, 1);
  // One deadline is computed once for all attempts and pauses. Each request receives it as its own
  // deadline.
  const auto until = std::chrono::steady_clock::now() + within;
  for (int attempt = 1;; ++attempt) {
    // Every status comes back, so that a server's `Retry-After` is read before the reply is
    // judged as the document.
    auto reply =
        http::send_for_text(http::HttpRequest::get(url).with_stop(stop).with_deadline(until),
                            {.status = http::StatusPolicy::HandBack, .cap = cap});
    std::optional<std::chrono::seconds> asked;
    if (reply) {
      auto fault = http::document_fault(*reply);
      // A reply with no document fault returns at once, whatever retries remain.
      if (!fault) return reply;
      // Retry-After is read only from a faulty reply. A missing header is parsed as an empty
      // string.
      asked = shared::parse_retry_after(reply->header("Retry-After").value_or(""));
      reply = std::unexpected(std::move(*fault));
    }
    // A final fault, or a fault on the last attempt, returns the failure unchanged, without a
    // warning.
    if (attempt >= attempts || !is_passing_fault(reply.error())) return reply;
    auto pause = retries.pause_after(attempt, asked);
    // If the pause would reach the deadline, the loop ends now rather than sleeping past it.
    if (std::chrono::steady_clock::now() + pause >= until) return reply;
    log::warn(log_targets::kInstall, "Fetching {} failed (try {} of {}): {}", url, attempt,
              attempts, reply.error().message);
    // When pause_unless_stopped returns false, this is taken as a stop and reported as Cancelled.
    if (!shared::pause_unless_stopped(pause, stop)) {
      return std::unexpected(
          http::HttpError{http::HttpError::Kind::Cancelled, "the request was cancelled"});
    }
  }
}

std::expected<http::HttpResponse, http::HttpError> get_reply(const std::string& url,
                                                             std::stop_token stop,
                                                             const shared::RetryPolicy& retries) {
  auto reply = get_document(url, kMaxReplyBytes, std::move(stop), retries);
  if (!reply && reply.error().kind == http::HttpError::Kind::TooLarge) {
    return std::unexpected(http::HttpError{
        http::HttpError::Kind::TooLarge,
        fmt::format("the reply from {} is larger than {} MiB", url, kMaxReplyBytes >> 20)});
  }
  return reply;
}

}  // namespace brask::install
