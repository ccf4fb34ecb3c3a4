/*
 * Exercises the authentication-server client against in-process fakes. A `FakeAuthServer` is told
 * which credentials to accept, serves profiles by id and records each request, while separate
 * `FakeHttp` instances serve pictures or stand for unreachable roots. Tests check both the results
 * and what was sent: exact request bodies, request counts that prove a refusal sent nothing, and
 * peak concurrency against the two limits in the header. Profile ids come from small integers so
 * expected URLs and JSON can be written out.
 */
#include "account/yggdrasil/user_api.hpp"

#include <gtest/gtest.h>

#include <set>

#include "account/sample_accounts.hpp"
#include "account/yggdrasil/fake_auth_server.hpp"
#include "account/yggdrasil/textures.hpp"
#include "shared/json_write.hpp"
#include "support/scoped_env.hpp"

namespace brask::account::yggdrasil {
namespace {

using Kind = AccountError::Kind;
using fakes::encode_document;
using fakes::FakeAuthServer;
using fakes::FakeHttp;
using fakes::FakeReply;
using fakes::FakeRequest;

// Profile ids as the session server writes them.
std::string id_of(int n) { return fmt::format("{:032x}", n); }
// `id_of(1)` is 31 zeros then "1", which serializes as `00000000-0000-0000-0000-000000000001`; the
// parse is assumed to succeed.
Uuid uuid_of(int n) { return *shared::parse_uuid(id_of(n)); }

std::vector<std::string> names(const std::vector<Profile>& profiles) {
  std::vector<std::string> out;
  for (const auto& p : profiles) out.push_back(p.name);
  return out;
}

class YggdrasilApiTest : public ::testing::Test {
 protected:
  // A profile on the session server whose textures property names one picture.
  void serve_profile_with_skin(int n, std::string name) {
    // The picture URL points back at the fake server, so each resolved skin adds one recorded
    // request.
    SortedJson textures = {{"SKIN", {{"url", server_.url("/skin.png")}}}};
    server_.serve_profile(
        id_of(n), name,
        Json::array({fakes::property(
            "textures", encode_document(fakes::textures_document(id_of(n), name, textures)))}));
  }
  // Tokens match the fake server's and the profile has no properties, so any textures after a
  // refresh come from the server.
  YggdrasilAccount stored_account() const {
    YggdrasilAccount a = samples::yggdrasil();
    a.api_root = server_.api_root();
    a.access_token = FakeAuthServer::kAccessToken;
    a.client_token = FakeAuthServer::kClientToken;
    a.profile = Profile{uuid_of(1), "Alex", std::nullopt};
    return a;
  }

  // Proxy variables are cleared for the fixture's lifetime so requests reach the local fakes
  // directly.
  testing::ScopedEnv env_{testing::ScopedEnv::without_proxies()};
  FakeAuthServer server_;
  // The `FakeHttp` is a temporary destroyed after this initializer, so nothing serves its base
  // URL; the tests expect `Network` there.
  std::string gone_ = FakeHttp().base_url() + "/api";
};

TEST_F(YggdrasilApiTest, SignInFetchesEveryProfileAnewAndSortsThemByName) {
  server_.http().on("GET", "/skin.png", FakeReply::text("skin-bytes"));
  // The names differ only in case and order, so the expected A, a, b shows a byte-wise sort rather
  // than the server's order.
  const std::pair<int, const char*> offered[] = {{1, "b"}, {2, "A"}, {3, "a"}};
  Json available = Json::array();
  for (auto [n, name] : offered) {
    serve_profile_with_skin(n, name);
    available.push_back(fakes::profile(id_of(n), name));
  }
  server_.accept("alex@example.org", "hunter2", available);

  auto reply = authenticate_yggdrasil(server_.api_root(), "alex@example.org", "hunter2");
  ASSERT_TRUE(reply) << reply.error().display();
  EXPECT_EQ(reply->access_token, FakeAuthServer::kAccessToken);
  EXPECT_EQ(reply->client_token, FakeAuthServer::kClientToken);
  EXPECT_EQ(names(reply->available_profiles), (std::vector<std::string>{"A", "a", "b"}));
  EXPECT_FALSE(reply->selected_profile);
  for (const auto& p : reply->available_profiles) {
    // The first property is still named textures but now holds the picture as a data URL instead
    // of the server's link.
    auto textures = load_profile_textures(p.properties->at(0).value);
    ASSERT_TRUE(textures);
    EXPECT_EQ(textures->at("SKIN").url, png_data_url("skin-bytes"));
  }

  // One sign-in request plus three profile lookups plus three pictures gives the seven requests
  // counted below.
  auto sent = server_.http().requests_to("/api/authserver/authenticate");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"username":"alex@example.org","password":"hunter2",)"
                          R"("agent":{"name":"Minecraft","version":1}})");
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  // Three profile lookups, no selected one, a picture per profile.
  EXPECT_EQ(server_.http().requests().size(), 7u);
}

TEST_F(YggdrasilApiTest, SignInLooksUpTheSelectedProfileToo) {
  // Alex is served with a non-texture property, which comes back untouched; Steve has no
  // properties, which serialize as null.
  server_.serve_profile(id_of(1), "Alex", Json::array({fakes::property("x", "y", std::nullopt)}));
  server_.serve_profile(id_of(2), "Steve");
  // Alex is offered under a stale name, and the expected JSON shows the server's name, so the
  // profile was fetched again.
  server_.accept("alex", "pw", Json::array({fakes::profile(id_of(1), "stale name")}),
                 fakes::profile(id_of(2), "Steve"));
  auto reply = authenticate_yggdrasil(server_.api_root(), "alex", "pw");
  ASSERT_TRUE(reply) << reply.error().display();
  EXPECT_EQ(shared::to_json(*reply).dump(),
            R"({"accessToken":"access-1","clientToken":"client-1","availableProfiles":)"
            R"([{"id":"00000000-0000-0000-0000-000000000001","name":"Alex","properties":)"
            R"([{"name":"x","value":"y","signature":null}]}],"selectedProfile":)"
            R"({"id":"00000000-0000-0000-0000-000000000002","name":"Steve","properties":null}})");

  // A lookup that fails ends the sign-in.
  server_.accept("alex", "pw", Json::array(), fakes::profile(id_of(9), "Nobody"));
  // Id 9 is never served, so the selected lookup fails and the sign-in returns that failure as
  // `Network`.
  auto failed = authenticate_yggdrasil(server_.api_root(), "alex", "pw");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, Kind::Network);
}

TEST_F(YggdrasilApiTest, SignInFailuresComeBeforeAnyRequestWherePossible) {
  // The fake answers a wrong password with 404, and the error carries the client's status message
  // with the full URL.
  auto wrong = authenticate_yggdrasil(server_.api_root(), "alex", "wrong");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(),
            AccountError::with_text(Kind::Network,
                                    "HTTP status client error (404 Not Found) for url (" +
                                        server_.url("/api/authserver/authenticate") + ")"));
  // Requests are counted here so the refused roots below can be shown to add none.
  size_t sent = server_.http().requests().size();

  struct Case {
    std::string root;
    Kind kind;
  } cases[] = {
      {"plain words", Kind::UrlParse},
      {"data:text/plain,hello", Kind::InvalidBaseUrl},
      // A password never goes over plain http to another computer; the name cannot resolve, so
      // a request that left would fail differently.
      {"http://auth.invalid/api", Kind::Network},
      {"HTTP://Auth.Invalid:8080", Kind::Network},
  };
  // Unparsable text fails as `UrlParse`, a data URL as `InvalidBaseUrl`, and plain http to another
  // host as `Network` from the refusal.
  for (const auto& c : cases) {
    auto refused = authenticate_yggdrasil(c.root, "alex", "pw");
    ASSERT_FALSE(refused) << c.root;
    EXPECT_EQ(refused.error().kind, c.kind) << c.root;
  }
  auto refused = authenticate_yggdrasil("http://auth.invalid/api", "alex", "pw");
  EXPECT_EQ(refused.error().message,
            "The password is not sent to auth.invalid over plain http, where anyone on the way "
            "could read it: use the server's https address");
  EXPECT_EQ(server_.http().requests().size(), sent);
  // The same server over https is tried (and here cannot be found).
  auto https = authenticate_yggdrasil("https://auth.invalid/api", "alex", "pw");
  ASSERT_FALSE(https);
  EXPECT_EQ(https.error().kind, Kind::Network);
  // The different message shows the https attempt got past the refusal and failed in the transfer
  // instead.
  EXPECT_NE(https.error().message, refused.error().message);
}

TEST_F(YggdrasilApiTest, RefreshGivesNewTokensAndTheProfileAsTheServerHasIt) {
  server_.http().on("GET", "/skin.png", FakeReply::text("skin-bytes"));
  serve_profile_with_skin(1, "Alex");
  YggdrasilAccount account = stored_account();

  auto refreshed = refresh_yggdrasil_account(account);
  ASSERT_TRUE(refreshed) << refreshed.error().display();
  auto sent = server_.http().requests_to("/api/authserver/refresh");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body,
            R"({"accessToken":"access-1","clientToken":"client-1","selectedProfile":)"
            R"({"id":"00000000-0000-0000-0000-000000000001","name":"Alex","properties":null}})");

  // Of the tokens only the access token changes; the profile gains the server's signed textures
  // property kept as sent, while the map holds the skin as a data URL.
  YggdrasilAccount want = account;
  want.access_token = FakeAuthServer::kRefreshedToken;
  want.profile.properties = std::vector<ProfileProperty>{
      {"textures",
       encode_document(fakes::textures_document(id_of(1), "Alex",
                                                {{"SKIN", {{"url", server_.url("/skin.png")}}}})),
       "c2lnbmF0dXJl"}};
  want.textures = {{"SKIN", Texture{png_data_url("skin-bytes"), std::nullopt}}};
  EXPECT_EQ(*refreshed, want);

  struct Case {
    std::string value;
    Kind kind;
  } cases[] = {
      {"not base64!", Kind::Base64DecodeError},
      {encode_document({{"profileName", "Alex"}}), Kind::JsonParse},
  };
  // A value that is not base64 fails as `Base64DecodeError`; one that decodes to a document
  // without textures fails as `JsonParse`.
  for (const auto& c : cases) {
    server_.serve_profile(id_of(1), "Alex", Json::array({fakes::property("textures", c.value)}));
    auto failed = refresh_yggdrasil_account(account);
    ASSERT_FALSE(failed) << c.value;
    EXPECT_EQ(failed.error().kind, c.kind) << c.value;
  }
  // Served again with no properties, the refresh succeeds with an empty texture map.
  server_.serve_profile(id_of(1), "Alex");
  auto bare = refresh_yggdrasil_account(account);
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->textures.empty());
}

TEST_F(YggdrasilApiTest, ValidateIsTrueOnlyFor204AndInvalidateTakesAnyReply) {
  const std::string root = server_.api_root();
  struct Case {
    int status;
    bool valid;
  } cases[] = {{204, true}, {200, false}, {403, false}, {500, false}};
  for (const auto& c : cases) {
    // The handler is registered anew each round, so each call sees that round's status.
    server_.http().on("POST", "/api/authserver/validate", FakeReply::status_only(c.status));
    auto valid = validate_yggdrasil_token(root, "a", "c");
    ASSERT_TRUE(valid) << c.status << ": " << valid.error().display();
    EXPECT_EQ(*valid, c.valid) << c.status;
    // A 204 has no body.
    server_.http().on(
        "POST", "/api/authserver/invalidate",
        c.status == 204 ? FakeReply::status_only(204) : FakeReply::text("oops", c.status));
    // Invalidate succeeds for every status here, including 500 with a body.
    EXPECT_TRUE(invalidate_yggdrasil_token(root, "a", "c")) << c.status;
  }
  EXPECT_EQ(server_.http().requests_to("/api/authserver/invalidate").back().body,
            R"({"accessToken":"a","clientToken":"c"})");
  // An unreachable root fails both calls as `Network`.
  EXPECT_EQ(validate_yggdrasil_token(gone_, "a", "c").error().kind, Kind::Network);
  EXPECT_EQ(invalidate_yggdrasil_token(gone_, "a", "c").error().kind, Kind::Network);
}

TEST_F(YggdrasilApiTest, ServerInformationIsReadAsSent) {
  Json info = {{"meta", {{"serverName", "Test"}, {"links", {{"homepage", "x"}}}, {"n", 1.5}}},
               {"skinDomains", {"127.0.0.1"}},
               {"signaturePublickey", "-----BEGIN PUBLIC KEY-----"}};
  server_.http().on("GET", "/api", FakeReply::json(info));
  // The body is exactly one byte over `kMaxReplyBytes`, so reading it must fail.
  server_.http().on("GET", "/big", FakeReply::text(std::string(kMaxReplyBytes + 1, ' ')));
  auto read = fetch_yggdrasil_server_info(server_.api_root());
  ASSERT_TRUE(read) << read.error().display();
  // Comparing as sorted JSON ignores key order; unknown meta fields such as `n` survive the round
  // trip.
  EXPECT_EQ(SortedJson::parse(shared::to_json(*read)["meta"].dump()),
            SortedJson::parse(info["meta"].dump()));

  // Text that is not a URL, a path the fake does not serve, and an oversized body all fail as
  // `Network`.
  for (const std::string& root :
       {std::string("plain words"), server_.url("/nothing"), server_.url("/big")}) {
    auto failed = fetch_yggdrasil_server_info(root);
    ASSERT_FALSE(failed) << root;
    EXPECT_EQ(failed.error().kind, Kind::Network) << root;
  }
}

TEST_F(YggdrasilApiTest, ProfileLookups) {
  server_.serve_profile(id_of(1), "Alex");
  // A 204 with no body cannot decode as a profile, so the lookup fails as `Network`.
  server_.http().on("GET", FakeAuthServer::profile_path(id_of(2)), FakeReply::status_only(204));
  auto alex = fetch_yggdrasil_profile(server_.api_root(), uuid_of(1));
  ASSERT_TRUE(alex);
  EXPECT_EQ(*alex, (Profile{uuid_of(1), "Alex", std::nullopt}));
  // A UUID without profile: 204 and no body.
  EXPECT_EQ(fetch_yggdrasil_profile(server_.api_root(), uuid_of(2)).error().kind, Kind::Network);

  auto none = fetch_yggdrasil_profiles(server_.api_root(), {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  size_t before = server_.http().requests().size();
  // The data URL is rejected while parsing the root, and the unchanged count shows no lookup was
  // sent.
  EXPECT_EQ(fetch_yggdrasil_profiles("data:,x", {uuid_of(1)}).error().kind, Kind::InvalidBaseUrl);
  EXPECT_EQ(server_.http().requests().size(), before);
}

TEST_F(YggdrasilApiTest, AtMostTenProfileLookupsAtOnce) {
  fakes::Gate gate(kProfileLookupsAtOnce);
  // Every request passes the gate sized to the limit, and the reply echoes the id from the path;
  // `id.substr(28)` keeps the last four hex digits, so id 25 is named "p0019".
  server_.http().on("GET", "*", [&](const FakeRequest& r) {
    gate.pass();
    std::string id = r.path.substr(r.path.rfind('/') + 1);
    return FakeReply::json(fakes::profile(id, "p" + id.substr(28)));
  });
  std::vector<Uuid> uuids;
  for (int n = 1; n <= 25; ++n) uuids.push_back(uuid_of(n));
  auto profiles = fetch_yggdrasil_profiles(server_.api_root(), uuids);
  ASSERT_TRUE(profiles) << profiles.error().display();
  EXPECT_EQ(profiles->size(), 25u);
  // Peak concurrency must reach the limit exactly, not merely stay under it.
  EXPECT_EQ(server_.http().max_in_flight(), kProfileLookupsAtOnce);
  // Started in list order: the first ten are the ten held at the gate.
  auto sent = server_.http().requests();
  ASSERT_EQ(sent.size(), 25u);
  // Compared as sets: the first ten requests must be ids 1 to 10 in any order.
  std::set<std::string> first_ten, want;
  for (int n = 1; n <= 10; ++n) {
    first_ten.insert(sent[n - 1].path);
    want.insert(FakeAuthServer::profile_path(id_of(n)));
  }
  EXPECT_EQ(first_ten, want);
}

TEST_F(YggdrasilApiTest, TheFailureThatFinishedFirstIsTheAnswer) {
  // The 3rd and 7th lookups fail; one of them answers late.
  for (int late : {3, 7}) {
    // Each round delays one of the two failing lookups, and the expected error names the other
    // one.
    int early = late == 3 ? 7 : 3;
    FakeAuthServer server;
    for (int n = 1; n <= 10; ++n) {
      if (n == 3 || n == 7) {
        FakeReply broken = FakeReply::text("broken");
        if (n == late) broken.delay = std::chrono::milliseconds(300);
        server.http().on("GET", FakeAuthServer::profile_path(id_of(n)), broken);
      } else {
        server.serve_profile(id_of(n), "p");
      }
    }
    std::vector<Uuid> uuids;
    for (int n = 1; n <= 10; ++n) uuids.push_back(uuid_of(n));
    auto failed = fetch_yggdrasil_profiles(server.api_root(), uuids);
    ASSERT_FALSE(failed);
    // The text body does not decode as a profile, so the message is the client's decode error for
    // the early lookup's URL.
    EXPECT_EQ(failed.error().message, "error decoding response body for url (" +
                                          server.url(FakeAuthServer::profile_path(id_of(early))) +
                                          ")")
        << "late: " << late;
  }
}

TEST_F(YggdrasilApiTest, AtMostFourProfilesOfASignInAtOnce) {
  // Pictures live on their own fake so their requests and concurrency are counted apart from the
  // auth server's.
  FakeHttp pictures;
  fakes::Gate gate(kSignInProfilesAtOnce);
  pictures.on("GET", "*", [&](const FakeRequest&) {
    gate.pass();
    return FakeReply::text("png");
  });
  Json available = Json::array();
  for (int n = 1; n <= 6; ++n) {
    SortedJson textures = {{"SKIN", {{"url", pictures.url("/" + std::to_string(n))}}}};
    server_.serve_profile(
        id_of(n), "p",
        Json::array({fakes::property("textures", encode_document({{"textures", textures}}))}));
    available.push_back(fakes::profile(id_of(n), "p"));
  }
  server_.accept("alex", "pw", available);
  auto reply = authenticate_yggdrasil(server_.api_root(), "alex", "pw");
  ASSERT_TRUE(reply) << reply.error().display();
  EXPECT_EQ(pictures.requests().size(), 6u);
  // Six profiles and six pictures fetched, but at most four profiles resolving at once.
  EXPECT_EQ(pictures.max_in_flight(), kSignInProfilesAtOnce);
}

}  // namespace
}  // namespace brask::account::yggdrasil
