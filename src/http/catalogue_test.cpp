// How the identification of mod files reads a catalogue's replies, and the waits a busy catalogue
// asks for.
#include "http/catalogue.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <optional>

#include "support/fake_http.hpp"
#include "support/scoped_env.hpp"

namespace brask::http {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::FakeHttp;
using testing::FakeReply;

FakeReply with_retry_after(FakeReply reply, std::string seconds) {
  reply.headers.emplace_back("Retry-After", std::move(seconds));
  return reply;
}

// A refusal is no answer; a 429, or any refusal that names a Retry-After, holds the next request
// for that long (a 429 that names none for a short pause), whatever it asks for.
TEST(CataloguePace, ARefusalHoldsTheNextRequestForTheWaitItNames) {
  testing::ScopedEnv env{testing::ScopedEnv::without_proxies()};
  Json busy = {{"error", "ratelimit_error"}, {"description", "You are being rate-limited."}};
  struct Case {
    FakeReply reply;
    long status;
    std::optional<std::chrono::seconds> retry_after;
    std::chrono::seconds held;
  } cases[] = {
      {with_retry_after(FakeReply::json(busy, 429), "2"), 429, 2s, 2s},
      {FakeReply::json(busy, 429), 429, std::nullopt, kBusyCataloguePause},
      {with_retry_after(FakeReply::json({{"error", "maintenance"}}, 503), "1"), 503, 1s, 1s},
      {with_retry_after(FakeReply::json(busy, 429), "Wed, 21 Oct 2026 07:28:00 GMT"), 429,
       std::nullopt, kBusyCataloguePause},
      {FakeReply::json({{"error", "not_found"}}, 404), 404, std::nullopt, 0s},
      {FakeReply::sign_in_page(), 200, std::nullopt, 0s},
  };
  for (const auto& c : cases) {
    FakeHttp server;
    std::mutex mutex;
    std::vector<Clock::time_point> arrived;
    auto logged = [&](FakeReply reply) {
      return [&, reply](const testing::FakeRequest&) {
        std::lock_guard lock(mutex);
        arrived.push_back(Clock::now());
        return reply;
      };
    };
    server.on("GET", "/refused", logged(c.reply));
    server.on("GET", "/next", logged(FakeReply::json(Json::array())));
    CataloguePace pace(Clock::now() + 2min);

    auto refused = pace.ask(HttpRequest::get(server.url("/refused")), {});
    ASSERT_FALSE(refused) << c.status;
    EXPECT_TRUE(refused.error().asked);
    EXPECT_EQ(refused.error().error.status, c.status);
    EXPECT_EQ(refused.error().retry_after, c.retry_after) << c.status;
    // The next request's own time is not spent on the wait for its turn.
    auto next =
        pace.ask(HttpRequest::get(server.url("/next")).with_deadline(Clock::now() + 500ms), {});
    ASSERT_TRUE(next) << c.status << ": " << next.error().error.message;
    EXPECT_EQ(*next, SortedJson::array());
    ASSERT_EQ(arrived.size(), 2u);
    EXPECT_GE(arrived[1] - arrived[0], c.held) << c.status;
    EXPECT_FALSE(pace.ran_out());
  }
}

// A stop ends a wait a catalogue asked for at once: the request is not sent.
TEST(CataloguePace, AStopEndsTheWaitAndSendsNothing) {
  testing::ScopedEnv env{testing::ScopedEnv::without_proxies()};
  FakeHttp server;
  server.on("GET", "/refused",
            with_retry_after(FakeReply::json({{"error", "ratelimit_error"}}, 429), "3600"));
  server.on("GET", "/next", FakeReply::json(Json::array()));
  CataloguePace pace(Clock::now() + 2h);
  ASSERT_FALSE(pace.ask(HttpRequest::get(server.url("/refused")), {}));

  std::stop_source stop;
  auto waiting = std::async(std::launch::async, [&] {
    return pace.ask(HttpRequest::get(server.url("/next")), stop.get_token());
  });
  EXPECT_EQ(waiting.wait_for(200ms), std::future_status::timeout);
  stop.request_stop();
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  auto next = waiting.get();
  ASSERT_FALSE(next);
  EXPECT_FALSE(next.error().asked);
  EXPECT_EQ(next.error().error.kind, HttpError::Kind::Cancelled);
  EXPECT_EQ(server.requests_to("/next").size(), 0u);
  EXPECT_FALSE(pace.ran_out());
}

}  // namespace
}  // namespace brask::http
