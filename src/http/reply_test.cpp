#include "http/reply.hpp"

#include <gtest/gtest.h>

#include "shared/record_fields.hpp"
#include "support/fake_http.hpp"
#include "support/scoped_env.hpp"

namespace brask::http {
namespace {

using testing::FakeHttp;
using testing::FakeReply;

struct Named {
  std::string name;
};

}  // namespace
}  // namespace brask::http

template <>
struct brask::shared::Record<brask::http::Named> {
  static constexpr std::string_view name = "Named";
  static auto fields(brask::http::Named& v) { return std::tuple{shared::field("name", v.name)}; }
};

namespace brask::http {
namespace {

class ReplyTest : public ::testing::Test {
 protected:
  ReplyTest() {
    auto built = HttpClient::build();
    if (!built) throw std::runtime_error(built.error());
    client_ = std::move(*built);
  }

  testing::ScopedEnv env_{testing::ScopedEnv::without_proxies()};
  FakeHttp server_;
  std::unique_ptr<HttpClient> client_;
};

TEST_F(ReplyTest, ABodyPastTheCapFailsAsItArrivesInEveryForm) {
  server_.on("GET", "/ten", FakeReply::text(R"(["abcdef"])"));
  server_.on("GET", "/endless", FakeReply::endless_body(std::string(4096, ' ')));
  struct Case {
    std::string path;
    std::size_t cap;
    bool fits;
  } cases[] = {
      {"/ten", 10, true},
      {"/ten", 9, false},
      {"/endless", 100'000, false},
  };
  for (const auto& c : cases) {
    ReplyRules rules{.status = StatusPolicy::HandBack, .cap = c.cap};
    auto text = send_for_text(HttpRequest::get(server_.url(c.path)), rules, *client_);
    auto json = send_for_json(HttpRequest::get(server_.url(c.path)), rules, *client_);
    ASSERT_EQ(bool(text), c.fits) << c.path << " " << c.cap;
    ASSERT_EQ(bool(json), c.fits) << c.path << " " << c.cap;
    if (c.fits) {
      EXPECT_EQ(text->body, R"(["abcdef"])");
      EXPECT_EQ(json->value, SortedJson::array({"abcdef"}));
      continue;
    }
    for (const auto& error : {text.error(), json.error()}) {
      EXPECT_EQ(error.kind, HttpError::Kind::TooLarge);
      EXPECT_EQ(error.message, "the reply is larger than " + std::to_string(c.cap) + " bytes");
    }
  }
}

TEST_F(ReplyTest, TheStatusPolicyHandsAnErrorPageBackOrFailsOnIt) {
  server_.on("GET", "*", [](const testing::FakeRequest& r) {
    int status = std::stoi(r.path.substr(1));
    return FakeReply::text(R"({"name":"page"})", status);
  });
  struct Case {
    int status;
    StatusPolicy policy;
    std::optional<std::string> error;  // nullopt: the page comes back
  } cases[] = {
      {200, StatusPolicy::Fail, std::nullopt},
      {399, StatusPolicy::Fail, std::nullopt},
      {404, StatusPolicy::HandBack, std::nullopt},
      {503, StatusPolicy::HandBack, std::nullopt},
      {404, StatusPolicy::Fail, "HTTP status client error (404 Not Found) for url ({})"},
      {503, StatusPolicy::Fail, "HTTP status server error (503 Service Unavailable) for url ({})"},
  };
  for (const auto& c : cases) {
    std::string url = server_.url("/" + std::to_string(c.status));
    ReplyRules rules{.status = c.policy, .cap = 1024};
    auto text = send_for_text(HttpRequest::get(url), rules, *client_);
    auto record = send_for_record<Named>(HttpRequest::get(url), rules, *client_);
    if (!c.error) {
      ASSERT_TRUE(text && record) << c.status;
      EXPECT_EQ(text->status, c.status);
      EXPECT_EQ(record->status, c.status);
      EXPECT_EQ(record->value.name, "page");
      continue;
    }
    ASSERT_FALSE(text) << c.status;
    ASSERT_FALSE(record) << c.status;
    std::string expected = *c.error;
    expected.replace(expected.find("{}"), 2, url);
    for (const auto& error : {text.error(), record.error()}) {
      EXPECT_EQ(error.kind, HttpError::Kind::Status);
      EXPECT_EQ(error.message, expected);
    }
  }
}

TEST_F(ReplyTest, ABodyTheStrictReaderRefusesIsTheDecodeError) {
  std::string deep = std::string(129, '[') + std::string(129, ']');
  struct Case {
    std::string name;
    std::string body;
    bool json;  // read as a generic value; the record fails on every one of them
  } cases[] = {
      {"trailing junk", R"({"name":"a"} {"name":"b"})", false},
      {"nested past the limit", R"({"name":"a","x":)" + deep + "}", false},
      {"empty", "", false},
      {"not the record", R"({"title":"a"})", true},
  };
  for (const auto& c : cases) {
    server_.on("GET", "/reply", FakeReply::text(c.body));
    std::string url = server_.url("/reply");
    ReplyRules rules{.status = StatusPolicy::HandBack, .cap = 4096};
    auto json = send_for_json(HttpRequest::get(url), rules, *client_);
    auto record = send_for_record<Named>(HttpRequest::get(url), rules, *client_);
    EXPECT_EQ(bool(json), c.json) << c.name;
    ASSERT_FALSE(record) << c.name;
    EXPECT_EQ(record.error().kind, HttpError::Kind::Decode) << c.name;
    EXPECT_EQ(record.error().message, "error decoding response body for url (" + url + ")")
        << c.name;
    if (!json) {
      EXPECT_EQ(json.error().message, record.error().message) << c.name;
    }
  }
}

}  // namespace
}  // namespace brask::http
