/*
 * Tests the texture functions against local fake servers: one serving two small pictures, and an
 * address taken from a fake server that is already destroyed. They check how pictures become data
 * URLs, how strictly a property value is read, how sign-in rewrites "textures" properties with
 * sorted keys while keeping the other properties first, and that downloads stay within both
 * concurrency limits.
 */
#include "account/yggdrasil/textures.hpp"

#include <gtest/gtest.h>

#include "account/yggdrasil/fake_auth_server.hpp"
#include "shared/strict_json.hpp"
#include "support/scoped_env.hpp"

namespace brask::account::yggdrasil {
namespace {

using Kind = AccountError::Kind;
using fakes::encode_document;
using fakes::FakeHttp;
using fakes::FakeReply;
using fakes::textures_document;

constexpr std::string_view kId = "853c80ef3c3749fdaa49938b674adae6";

// The document a rewritten property holds.
std::string decoded(const ProfileProperty& property) {
  return *shared::base64_decode(property.value);
}

Profile profile_with(std::vector<ProfileProperty> properties) {
  Profile p;
  p.id = *shared::parse_uuid(kId);
  p.name = "Alex";
  p.properties = std::move(properties);
  return p;
}

class TexturesTest : public ::testing::Test {
 protected:
  // The two bodies differ, so each expected data URL shows which picture was fetched.
  TexturesTest() {
    pictures_.on("GET", "/skin.png", FakeReply::text("\x89PNG-skin"));
    pictures_.on("GET", "/cape.png", FakeReply::text("cape!"));
  }
  std::string picture(std::string_view name) const { return pictures_.url(name); }
  // A picture address of a server that has gone away.
  std::string unreachable() const { return gone_ + "/gone.png"; }

  // Declared first, so it is set up before the fake servers and undone after them.
  testing::ScopedEnv env_{testing::ScopedEnv::without_proxies()};
  FakeHttp pictures_;
  // The temporary server is destroyed at the end of this statement; only its address is kept.
  std::string gone_ = FakeHttp().base_url();
};

TEST_F(TexturesTest, PicturesBecomeUnpaddedDataUrlsWhateverTheirStatus) {
  // Padding is dropped: "ab" is "YWI=" in padded Base64 and "abcd" is "YWJjZA==", and empty bytes
  // leave nothing after the comma.
  EXPECT_EQ(png_data_url("ab"), "data:image/png;base64,YWI");
  EXPECT_EQ(png_data_url("abcd"), "data:image/png;base64,YWJjZA");
  EXPECT_EQ(png_data_url(""), "data:image/png;base64,");

  // One byte over kMaxPictureBytes, so HUGE must keep its URL.
  pictures_.on("GET", "/huge.png", FakeReply::text(std::string(kMaxPictureBytes + 1, 'x')));
  // One texture per outcome: fetched, fetched despite a 404, no reply, too large, a file URL, and
  // text that is no URL; only the first two change.
  TextureMap map = {
      {"SKIN", {picture("/skin.png"), TextureMetadata{{"model", "slim"}}}},
      {"MISSING", {picture("/missing.png"), std::nullopt}},
      {"GONE", {unreachable(), std::nullopt}},
      {"HUGE", {picture("/huge.png"), std::nullopt}},
      {"LOCAL", {"file:///etc/hostname", std::nullopt}},
      {"WORDS", {"not a url", std::nullopt}},
  };
  TextureMap got = download_textures_as_data_urls(map);
  TextureMap want = map;
  want["SKIN"].url = png_data_url("\x89PNG-skin");
  want["MISSING"].url = png_data_url("not found");  // the 404 page
  EXPECT_EQ(got, want);
  EXPECT_TRUE(download_textures_as_data_urls({}).empty());
}

TEST_F(TexturesTest, LoadingAPropertyValueReadsItStrictly) {
  SortedJson textures = {
      {"SKIN", {{"url", picture("/skin.png")}, {"metadata", {{"model", "slim"}}}}},
      {"CAPE", {{"url", picture("/cape.png")}}}};
  auto loaded = load_profile_textures(encode_document(textures_document(kId, "Alex", textures)));
  ASSERT_TRUE(loaded) << loaded.error().display();
  EXPECT_EQ(
      *loaded,
      (TextureMap{{"SKIN", {png_data_url("\x89PNG-skin"), TextureMetadata{{"model", "slim"}}}},
                  {"CAPE", {png_data_url("cape!"), std::nullopt}}}));

  // Cases cover the Base64 check (trailing newline, missing padding, URL-safe alphabet), text that
  // is not exactly one JSON value, a missing "textures" member or a root that is not an object, a
  // wrongly typed member reported at its position, and nesting past the recursion limit.
  struct Case {
    std::string value;
    Kind kind;
    std::string message;
  } cases[] = {
      {"eyJ0ZXh0dXJlcyI6e30gfQ==\n", Kind::Base64DecodeError, ""},
      {"eyJ0ZXh0dXJlcyI6e30gfQ", Kind::Base64DecodeError, ""},  // padding left out
      {"eyJ0ZXh0dXJlcyI6e30-", Kind::Base64DecodeError, ""},    // URL-safe alphabet
      {shared::base64_encode("not json"), Kind::JsonParse, ""},
      {shared::base64_encode(R"({"textures":{}} x)"), Kind::JsonParse, ""},
      {encode_document({{"profileName", "Alex"}}), Kind::JsonParse,
       "invalid type: null, expected a map"},
      {encode_document(SortedJson::array({1})), Kind::JsonParse,
       "invalid type: null, expected a map"},
      {shared::base64_encode(R"({"textures":{"SKIN":{"url":"u","metadata":{"model":1}}}})"),
       Kind::JsonParse, "invalid type: integer `1`, expected a string at line 1 column 52"},
      {shared::base64_encode(std::string(200, '[') + std::string(200, ']')), Kind::JsonParse,
       "recursion limit exceeded at line 1 column 128"},
  };
  for (const auto& c : cases) {
    auto result = load_profile_textures(c.value);
    ASSERT_FALSE(result) << c.value;
    EXPECT_EQ(result.error().kind, c.kind) << c.value << ": " << result.error().display();
    // An empty message means only the kind is checked.
    if (!c.message.empty()) {
      EXPECT_EQ(result.error().message, c.message) << c.value;
    }
  }
  // Only the first load fetched pictures: every failing case stops in read_profile_textures before
  // any download.
  EXPECT_EQ(pictures_.requests().size(), 2u);
}

TEST_F(TexturesTest, SignInRewritesTheTexturesPropertyWithSortedKeys) {
  SortedJson textures = {
      {"SKIN", {{"url", picture("/skin.png")}, {"metadata", {{"model", "slim"}}}}},
      {"CAPE", {{"url", unreachable()}}}};
  std::string value = encode_document(textures_document(kId, "Alex", textures));
  // The second property has no signature and is not named "textures", so it is kept untouched.
  Profile resolved = resolve_profile_textures(
      profile_with({{"textures", value, "sig"}, {"x", "y", std::nullopt}}));
  ASSERT_EQ(resolved.properties->size(), 2u);
  // The property whose pictures had to be fetched comes last.
  EXPECT_EQ((*resolved.properties)[0], (ProfileProperty{"x", "y", std::nullopt}));
  const ProfileProperty& rewritten = (*resolved.properties)[1];
  EXPECT_EQ(rewritten.name, "textures");
  EXPECT_EQ(rewritten.signature, "sig");
  // A padded Base64 value always has a length that is a multiple of four.
  EXPECT_EQ(rewritten.value.size() % 4, 0u);
  // Keys come out in byte order at every level (CAPE before SKIN, metadata before url); CAPE
  // points at the departed server, so its URL stays and its absent metadata is written as null.
  EXPECT_EQ(decoded(rewritten),
            R"({"profileId":"853c80ef3c3749fdaa49938b674adae6","profileName":"Alex",)"
            R"("textures":{"CAPE":{"metadata":null,"url":")" +
                unreachable() + R"("},"SKIN":{"metadata":{"model":"slim"},"url":")" +
                png_data_url("\x89PNG-skin") + R"("}},"timestamp":1700000000000})");
}

TEST_F(TexturesTest, SignInKeepsGoingWhenAPropertyDoesNotRead) {
  // Values that do not read give an empty texture map inside whatever object document remains,
  // with its other members kept; documents that are arrays or strings stay byte for byte.
  struct Case {
    std::string value;
    std::string document;  // empty: the value stays as it was
  } cases[] = {
      {"not base64!", R"({"textures":{}})"},
      {encode_document({{"profileName", "Alex"}, {"textures", "nope"}}),
       R"({"profileName":"Alex","textures":{}})"},
      {encode_document({{"profileName", "Alex"}}), R"({"profileName":"Alex","textures":{}})"},
      {encode_document(SortedJson::array({1, 2})), ""},
      {encode_document("text"), ""},
  };
  for (const auto& c : cases) {
    Profile resolved = resolve_profile_textures(profile_with({{"textures", c.value, "sig"}}));
    const ProfileProperty& p = resolved.properties->at(0);
    EXPECT_EQ(p.signature, "sig");
    if (c.document.empty()) {
      EXPECT_EQ(p.value, c.value);
    } else {
      EXPECT_EQ(decoded(p), c.document) << c.value;
    }
  }
  Profile bare = profile_with({});
  // With no properties at all, the profile comes back equal to the input.
  bare.properties.reset();
  EXPECT_EQ(resolve_profile_textures(bare), bare);
}

// Each level of the rewrite keeps at most four requests open at the picture host.
TEST_F(TexturesTest, AtMostFourPicturesAtOnce) {
  // Every GET waits at the gate, so requests pile up until the limit is reached.
  auto gated = [](FakeHttp& host, fakes::Gate& gate) {
    host.on("GET", "*", [&](const fakes::FakeRequest&) {
      gate.pass();
      return FakeReply::text("png");
    });
  };
  auto six_textures = [](const FakeHttp& host) {
    SortedJson map = SortedJson::object();
    for (int i = 0; i < 6; ++i) {
      map["T" + std::to_string(i)] = {{"url", host.url("/t" + std::to_string(i) + ".png")}};
    }
    return map;
  };
  {
    FakeHttp host;
    // Six textures against a gate of four: the first four wait for each other, so a peak of
    // exactly four in flight shows the limit is neither lower nor exceeded.
    fakes::Gate gate(kTextureDownloadsAtOnce);
    gated(host, gate);
    auto loaded = load_profile_textures(encode_document({{"textures", six_textures(host)}}));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(host.requests().size(), 6u);
    EXPECT_EQ(host.max_in_flight(), kTextureDownloadsAtOnce);
  }
  {
    FakeHttp host;
    // Six properties with one picture each: here the property limit, not the download limit,
    // decides how many requests are open at once.
    fakes::Gate gate(kPropertiesAtOnce);
    gated(host, gate);
    std::vector<ProfileProperty> properties;
    for (int i = 0; i < 6; ++i) {
      SortedJson one = {{"S", {{"url", host.url("/p" + std::to_string(i) + ".png")}}}};
      properties.push_back({"textures", encode_document({{"textures", one}}), std::nullopt});
    }
    Profile resolved = resolve_profile_textures(profile_with(properties));
    EXPECT_EQ(resolved.properties->size(), 6u);
    EXPECT_EQ(host.requests().size(), 6u);
    EXPECT_EQ(host.max_in_flight(), kPropertiesAtOnce);
  }
}

}  // namespace
}  // namespace brask::account::yggdrasil
