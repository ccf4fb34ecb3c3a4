/*
 * Scripts a fake Microsoft sign-in on one FakeHttp server, with each route registered in the
 * constructor and answering with fixed JSON built from the `fake_microsoft` constants. The profile
 * reply links pictures served by the same server. The endpoints JSON gives the base URLs that the
 * route paths start with. A test calls `use_in_process`, or writes that file into a data root, to
 * aim the launcher at this server.
 */
#include "support/fake_microsoft.hpp"

#include "http/endpoints.hpp"
#include "support/temp_dir.hpp"

namespace brask::testing {

using namespace fake_microsoft;

// The key carries a leading '&', so a name that opens the text is not found. The value runs to the
// next '&' or to the end, and keeps any percent-encoding. Example: in "a=1&device_code=x&b=2", the
// name "device_code" gives "x".
std::string fake_microsoft::param(std::string_view text, std::string_view name) {
  std::string key = "&" + std::string(name) + "=";
  auto at = text.find(key);
  if (at == std::string_view::npos) return {};
  auto value = text.substr(at + key.size());
  return std::string(value.substr(0, value.find('&')));
}

// The default device code lasts 900 seconds with a 5-second poll interval. The Xbox and XSTS
// replies below carry the same `kUserHash`.
FakeMicrosoft::FakeMicrosoft() {
  device_code(900, 5);
  http_.on("POST", std::string(kTokenPath), FakeReply::json(token_reply()));
  http_.on("POST", std::string(kXboxPath),
           FakeReply::json({{"IssueInstant", "2024-01-01T00:00:00Z"},
                            {"Token", kUserToken},
                            {"DisplayClaims", {{"xui", {{{"uhs", kUserHash}}}}}}}));
  http_.on("POST", std::string(kXstsPath),
           FakeReply::json(
               {{"Token", kXstsToken}, {"DisplayClaims", {{"xui", {{{"uhs", kUserHash}}}}}}}));
  http_.on("POST", std::string(kLoginPath),
           FakeReply::json({{"username", "00000000-0000-0000-0000-000000000000"},
                            {"access_token", kMinecraftToken},
                            {"token_type", "Bearer"},
                            {"expires_in", kMinecraftTokenLifetime}}));
  http_.on("GET", std::string(kProfilePath), FakeReply::json(profile_reply()));
  http_.on("GET", std::string(kSkinPath), FakeReply::text(std::string(kSkinBytes)));
  http_.on("GET", std::string(kCapePath), FakeReply::text(std::string(kCapeBytes)));
}

void FakeMicrosoft::device_code(std::uint64_t expires_in, std::uint64_t interval) {
  http_.on("POST", std::string(kDeviceCodePath),
           FakeReply::json({{"user_code", kUserCode},
                            {"device_code", kDeviceCode},
                            {"verification_uri", "https://www.microsoft.com/link"},
                            {"expires_in", expires_in},
                            {"interval", interval},
                            {"message", "To sign in, use a web browser."}}));
}

Json FakeMicrosoft::token_reply() {
  return {{"token_type", "Bearer"},
          {"scope", "XboxLive.signin offline_access"},
          {"expires_in", 3600},
          {"access_token", kAccessToken},
          {"refresh_token", kRefreshToken}};
}

// The picture URLs are absolute URLs on this server, so the launcher's downloads reach the skin
// and cape routes registered in the constructor.
Json FakeMicrosoft::profile_reply() const {
  return {
      {"id", kProfileId},
      {"name", "Steve"},
      {"skins",
       {{{"id", "s1"},
         {"state", "ACTIVE"},
         {"url", http_.url(kSkinPath)},
         {"textureKey", "k1"},
         {"variant", "CLASSIC"}}}},
      {"capes",
       {{{"id", "c1"}, {"state", "ACTIVE"}, {"url", http_.url(kCapePath)}, {"alias", "Migrator"}}}},
      {"profileActions", Json::object()}};
}

// Each base is the prefix that its service's route paths begin with; for example, kTokenPath
// starts with "/identity".
Json FakeMicrosoft::endpoints_json() const {
  return {{"microsoft_identity", http_.url("/identity")},
          {"xbox_user_auth", http_.url("/xbox")},
          {"xbox_xsts", http_.url("/xsts")},
          {"minecraft_services", http_.url("/mc")}};
}

std::filesystem::path FakeMicrosoft::write_endpoints(const std::filesystem::path& data_root) const {
  // Creating the directory first lets the write succeed on a fresh data root; the JSON is indented
  // by two spaces.
  std::filesystem::create_directories(data_root);
  auto file = data_root / std::string(http::kEndpointsFileName);
  write_text(file, endpoints_json().dump(2));
  return file;
}

void FakeMicrosoft::use_in_process(const std::filesystem::path& dir) const {
  // The file is written in full before the process is pointed at it.
  http::set_endpoints_file(write_endpoints(dir));
}

}  // namespace brask::testing
