/*
 * Checks how send_for_text, send_for_json and send_for_record<Named> apply a ReplyRules cap and
 * status policy to a reply, and how each failure is named. Each test registers canned replies on a
 * FakeHttp server, builds addresses with server_.url, and sends through the one HttpClient the
 * fixture builds. The test then compares the returned HttpError's kind, message and, where kept,
 * status. Named and its Record specialization give the record reader a one-field type to decode.
 * Several tests send the same address through two forms and expect both to fail the same way.
 */
#include "http/reply.hpp"

#include <gtest/gtest.h>

#include "shared/record_fields.hpp"
#include "support/fake_http.hpp"
#include "support/scoped_env.hpp"

namespace brask::http {
namespace {

using testing::FakeHttp;
using testing::FakeReply;

// A one-field record: {"name":"page"} decodes into it, while {"title":"a"} does not, because its
// only field is missing.
struct Named {
  std::string name;
};

}  // namespace
}  // namespace brask::http

// Gives the record reader the type's name and its fields, here the JSON key "name" tied to
// Named::name.
template <>
struct brask::shared::Record<brask::http::Named> {
  static constexpr std::string_view name = "Named";
  static auto fields(brask::http::Named& v) { return std::tuple{shared::field("name", v.name)}; }
};

namespace brask::http {
namespace {

class ReplyTest : public ::testing::Test {
 protected:
  // A failed build throws with the builder's error text, so the test fails before any case runs
  // instead of sending through a null client.
  ReplyTest() {
    auto built = HttpClient::build();
    if (!built) throw std::runtime_error(built.error());
    client_ = std::move(*built);
  }

  // Members start in declaration order and the constructor body runs after all of them, so env_ is
  // already in force when HttpClient::build runs and is destroyed last.
  testing::ScopedEnv env_{testing::ScopedEnv::without_proxies()};
  FakeHttp server_;
  std::unique_ptr<HttpClient> client_;
};

TEST_F(ReplyTest, ABodyPastTheCapFailsAsItArrivesInEveryForm) {
  // The body ["abcdef"] is 10 bytes (two brackets, two quotes, six letters), so a cap of 10 fits
  // and a cap of 9 is one byte over.
  server_.on("GET", "/ten", FakeReply::text(R"(["abcdef"])"));
  // This body never ends, so only a cap checked while bytes arrive can stop the read; 100000 is
  // far above one 4096-byte chunk.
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
    // HandBack keeps the status out of the outcome, so only the cap decides.
    ReplyRules rules{.status = StatusPolicy::HandBack, .cap = c.cap};
    auto text = send_for_text(HttpRequest::get(server_.url(c.path)), rules, *client_);
    auto json = send_for_json(HttpRequest::get(server_.url(c.path)), rules, *client_);
    // Text and JSON forms must agree on whether the body fits.
    ASSERT_EQ(bool(text), c.fits) << c.path << " " << c.cap;
    ASSERT_EQ(bool(json), c.fits) << c.path << " " << c.cap;
    if (c.fits) {
      EXPECT_EQ(text->body, R"(["abcdef"])");
      EXPECT_EQ(json->value, SortedJson::array({"abcdef"}));
      continue;
    }
    // Both forms give the same kind and message, e.g. "the reply is larger than 9 bytes" for the
    // 9-byte cap.
    for (const auto& error : {text.error(), json.error()}) {
      EXPECT_EQ(error.kind, HttpError::Kind::TooLarge);
      EXPECT_EQ(error.message, "the reply is larger than " + std::to_string(c.cap) + " bytes");
    }
  }
}

TEST_F(ReplyTest, TheStatusPolicyHandsAnErrorPageBackOrFailsOnIt) {
  // The path carries the status: "/404" gives substr(1) = "404" and so status 404. The body always
  // decodes as Named, so any failure comes from the status alone.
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
      // With no expected error, both forms return the page with its own status, even a 404 or 503
      // under HandBack.
      ASSERT_TRUE(text && record) << c.status;
      EXPECT_EQ(text->status, c.status);
      EXPECT_EQ(record->status, c.status);
      EXPECT_EQ(record->value.name, "page");
      continue;
    }
    ASSERT_FALSE(text) << c.status;
    ASSERT_FALSE(record) << c.status;
    std::string expected = *c.error;
    // Puts the requested address where the expected message has "{}".
    expected.replace(expected.find("{}"), 2, url);
    for (const auto& error : {text.error(), record.error()}) {
      EXPECT_EQ(error.kind, HttpError::Kind::Status);
      EXPECT_EQ(error.message, expected);
    }
  }
}

TEST_F(ReplyTest, ABodyTheStrictReaderRefusesIsTheDecodeError) {
  // 129 opening brackets then 129 closing ones: well-formed JSON whose nesting the reader must
  // refuse by depth alone.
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
    // Each case serves its own body at the same path; the test expects the request made right
    // after to get this body.
    server_.on("GET", "/reply", FakeReply::text(c.body));
    std::string url = server_.url("/reply");
    ReplyRules rules{.status = StatusPolicy::HandBack, .cap = 4096};
    auto json = send_for_json(HttpRequest::get(url), rules, *client_);
    auto record = send_for_record<Named>(HttpRequest::get(url), rules, *client_);
    // Only the body that is valid JSON without the record's field passes as a generic value.
    EXPECT_EQ(bool(json), c.json) << c.name;
    ASSERT_FALSE(record) << c.name;
    EXPECT_EQ(record.error().kind, HttpError::Kind::Decode) << c.name;
    EXPECT_EQ(record.error().message, "error decoding response body for url (" + url + ")")
        << c.name;
    if (!json) {
      // Where both forms fail, the generic reader reports the same decode message as the record
      // reader.
      EXPECT_EQ(json.error().message, record.error().message) << c.name;
    }
  }
}

}  // namespace
}  // namespace brask::http

namespace brask::http {
namespace {

// What a network's sign-in page (or any server's own page) sends where a document was asked
// for: each form names the status, the web page and the address, not the reader's complaint.
TEST_F(ReplyTest, AWebPageOrAnErrorStatusIsNamedInsteadOfReadAsTheDocument) {
  const std::string portal = "<!DOCTYPE html><html><body>Sign in to the Wi-Fi</body></html>";
  // Wraps a text reply as text/html with a chosen status, for bodies that are HTML by type but not
  // by content.
  auto typed_html = [](int status, std::string body) {
    auto reply = FakeReply::text(std::move(body), status);
    reply.content_type = "text/html";
    return reply;
  };
  struct Case {
    std::string name;
    FakeReply reply;
    // The document form's error ("" for none); {} stands for the address.
    std::string document;
    // The record form's error with HandBack.
    std::string record;
  } cases[] = {
      {"a portal page with 200", FakeReply::text(portal),
       "the answer for url ({}) is a web page (HTTP status 200 OK), not the expected file: a "
       "network sign-in page is the likely cause",
       "the answer for url ({}) is a web page (HTTP status 200 OK), not the expected file: a "
       "network sign-in page is the likely cause"},
      {"a page typed as HTML without its doctype",
       [] {
         // No doctype, leading whitespace, status 511 and a charset in the type: this page is
         // still expected to be named a web page.
         auto r = FakeReply::text("\n  <p>Accept the terms</p>", 511);
         r.content_type = "text/html; charset=utf-8";
         return r;
       }(),
       "the answer for url ({}) is a web page (HTTP status 511 Network Authentication Required), "
       "not the expected file: a network sign-in page is the likely cause",
       "the answer for url ({}) is a web page (HTTP status 511 Network Authentication Required), "
       "not the expected file: a network sign-in page is the likely cause"},
      {"503 with a plain text", FakeReply::text("busy", 503),
       "HTTP status server error (503 Service Unavailable) for url ({})",
       "HTTP status server error (503 Service Unavailable) for url ({})"},
      {"429 with a record-shaped body", FakeReply::text(R"({"name":"limit"})", 429),
       "HTTP status client error (429 Too Many Requests) for url ({})", ""},
      {"a status outside 2xx that is no error", FakeReply::text(R"({"name":"a"})", 303),
       "unexpected HTTP status (303 See Other) for url ({})", ""},
      {"XML is no web page", FakeReply::text("<?xml version=\"1.0\"?><metadata/>"), "",
       "error decoding response body for url ({})"},
      {"XML typed as HTML is no web page either",
       typed_html(200,
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<metadata>\n"
                  "  <versioning><latest>1.0</latest></versioning>\n</metadata>\n"),
       "", "error decoding response body for url ({})"},
      // A server's own error page is named by its status, not taken for a sign-in page.
      {"a web server's HTML 404 page", FakeReply::server_page(404),
       "HTTP status client error (404 Not Found) for url ({})",
       "HTTP status client error (404 Not Found) for url ({})"},
      {"an HTML 503 page", FakeReply::server_page(503),
       "HTTP status server error (503 Service Unavailable) for url ({})",
       "HTTP status server error (503 Service Unavailable) for url ({})"},
      {"the document", FakeReply::text(R"({"name":"a"})"), "", ""},
  };
  // A running number gives each case its own path, /case0, /case1, ..., so one case's reply never
  // answers another.
  int n = 0;
  for (auto& c : cases) {
    std::string path = "/case" + std::to_string(n++);
    server_.on("GET", path, c.reply);
    std::string url = server_.url(path);
    // Replaces the first "{}" with this case's address; an empty expectation has none and stays
    // empty.
    auto named = [&](std::string text) {
      if (auto at = text.find("{}"); at != std::string::npos) text.replace(at, 2, url);
      return text;
    };
    // Redirects are off so a 303 reply is read as it is and reported as "unexpected HTTP status"
    // rather than followed.
    auto document = send_for_text(HttpRequest::get(url).without_redirects(),
                                  {.status = StatusPolicy::Document, .cap = 4096}, *client_);
    auto record = send_for_record<Named>(HttpRequest::get(url).without_redirects(),
                                         {.status = StatusPolicy::HandBack, .cap = 4096}, *client_);
    if (c.document.empty()) {
      EXPECT_TRUE(document) << c.name << ": " << document.error().message;
    } else {
      ASSERT_FALSE(document) << c.name;
      EXPECT_EQ(document.error().message, named(c.document)) << c.name;
      // The document error keeps the status of the reply it refused.
      EXPECT_EQ(document.error().status, c.reply.status) << c.name;
    }
    // The record form uses HandBack, so a 429 or 303 with a record-shaped body still decodes; XML
    // fails only as a decode error.
    if (c.record.empty()) {
      EXPECT_TRUE(record) << c.name << ": " << record.error().message;
    } else {
      ASSERT_FALSE(record) << c.name;
      EXPECT_EQ(record.error().message, named(c.record)) << c.name;
    }
  }
}

}  // namespace
}  // namespace brask::http
