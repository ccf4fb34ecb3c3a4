#pragma once

// The services of the Microsoft sign-in, faked on one 127.0.0.1 server: the identity platform
// below "/identity", Xbox user authentication below "/xbox", XSTS below "/xsts", the game
// services below "/mc" and the profile's pictures below "/textures". They answer a working
// sign-in of the profile `kProfileId` ("Steve", one skin, one cape); a test replaces any reply
// through `http()`, which also logs every request. "endpoints.json" points the launcher at them.

#include <filesystem>
#include <string>
#include <string_view>

#include "shared/json.hpp"
#include "support/fake_http.hpp"

namespace brask::testing::fake_microsoft {

inline constexpr std::string_view kDeviceCodePath = "/identity/consumers/oauth2/v2.0/devicecode";
inline constexpr std::string_view kTokenPath = "/identity/consumers/oauth2/v2.0/token";
inline constexpr std::string_view kXboxPath = "/xbox/user/authenticate";
inline constexpr std::string_view kXstsPath = "/xsts/xsts/authorize";
inline constexpr std::string_view kLoginPath = "/mc/authentication/login_with_xbox";
inline constexpr std::string_view kProfilePath = "/mc/minecraft/profile";
inline constexpr std::string_view kSkinPath = "/textures/skin";
inline constexpr std::string_view kCapePath = "/textures/cape";

// What the scripted services answer.
inline constexpr std::string_view kUserCode = "ABCD-EFGH";
inline constexpr std::string_view kDeviceCode = "device-code+1";
inline constexpr std::string_view kAccessToken = "ms-access";
inline constexpr std::string_view kRefreshToken = "ms-refresh";
inline constexpr std::string_view kUserToken = "xbl-token";
inline constexpr std::string_view kUserHash = "user-hash";
inline constexpr std::string_view kXstsToken = "xsts-token";
inline constexpr std::string_view kMinecraftToken = "mc-access";
inline constexpr std::uint64_t kMinecraftTokenLifetime = 86400;
inline constexpr std::string_view kProfileId = "069a79f444e94726a5befca90e38aaf5";
inline constexpr std::string_view kSkinBytes = "\x89PNG-skin";
inline constexpr std::string_view kCapeBytes = "\x89PNG-cape";

// One parameter after the first of a URL's query or a form body, as written; empty when absent.
std::string param(std::string_view text, std::string_view name);

}  // namespace brask::testing::fake_microsoft

namespace brask::testing {

class FakeMicrosoft {
 public:
  FakeMicrosoft();

  FakeHttp& http() { return http_; }
  const FakeHttp& http() const { return http_; }
  // Scripts the identity platform's device-code reply with these timings.
  void device_code(std::uint64_t expires_in, std::uint64_t interval);
  // The default token reply: the pair of `fake_microsoft`.
  static Json token_reply();
  // The profile reply, its pictures on this server.
  Json profile_reply() const;

  // {"microsoft_identity": …, "xbox_user_auth": …, "xbox_xsts": …, "minecraft_services": …}.
  Json endpoints_json() const;
  // Writes "endpoints.json" into a data root (creating it).
  std::filesystem::path write_endpoints(const std::filesystem::path& data_root) const;
  // Points this process's services at the fake ones, through a file in `dir`.
  void use_in_process(const std::filesystem::path& dir) const;

 private:
  FakeHttp http_;
};

}  // namespace brask::testing
