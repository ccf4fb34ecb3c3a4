#pragma once

// The outside services of the Microsoft sign-in and the settings that go with them. Each
// address is an endpoint name that "endpoints.json" may point elsewhere (a mirror, a test
// server); the launcher's registration with the identity platform is a setting of the same file.

#include <cstddef>
#include <string>
#include <string_view>

#include "http/endpoints.hpp"
#include "http/reply.hpp"

namespace brask::account::microsoft {

using http::Service;
using http::service_url;

// The identity platform (OAuth 2.0, consumer accounts).
inline constexpr Service kIdentityPlatform{"microsoft_identity",
                                           "https://login.microsoftonline.com"};
inline constexpr Service kXboxUserAuth{"xbox_user_auth", "https://user.auth.xboxlive.com"};
inline constexpr Service kXboxXsts{"xbox_xsts", "https://xsts.auth.xboxlive.com"};
inline constexpr Service kMinecraftServices{"minecraft_services",
                                            "https://api.minecraftservices.com"};

// The launcher's public client registration: the setting "microsoft_client_id".
inline constexpr std::string_view kClientIdSetting = "microsoft_client_id";
inline constexpr std::string_view kDefaultClientId = "5c7e2b0f-1d3c-4e6a-8b7f-a2c6e0d4f815";

inline constexpr std::string_view kDeviceCodePath = "/consumers/oauth2/v2.0/devicecode";
inline constexpr std::string_view kTokenPath = "/consumers/oauth2/v2.0/token";
inline constexpr std::string_view kAuthorizePath = "/consumers/oauth2/v2.0/authorize";

// The deep link the browser sign-in returns to, as the forms carry it.
inline constexpr std::string_view kRedirectUri =
    "brask-launcher%3A%2F%2Foauth2%2Fmicrosoft%2Fcallback";
inline constexpr std::string_view kCallbackScheme = "brask-launcher";
inline constexpr std::string_view kCallbackHost = "oauth2";
inline constexpr std::string_view kCallbackPath = "/microsoft/callback";

// The services' own names inside the request bodies. The services check them, so they name the
// real services whatever address a request goes to.
inline constexpr std::string_view kXboxSiteName = "user.auth.xboxlive.com";
inline constexpr std::string_view kXboxRelyingParty = "http://auth.xboxlive.com";
inline constexpr std::string_view kMinecraftRelyingParty = "rp://api.minecraftservices.com/";

// The replies of the sign-in services are small; a larger one is refused.
inline constexpr std::size_t kMaxReplyBytes = std::size_t{1} << 20;
// Skin and cape pictures.
inline constexpr std::size_t kMaxPictureBytes = std::size_t{4} << 20;
// A sign-in reply is read whatever its status: an error page fails for what it lacks, or is
// the error the caller reports with its status.
inline constexpr http::ReplyRules kSignInReply{.status = http::StatusPolicy::HandBack,
                                               .cap = kMaxReplyBytes};

// The client id as set.
std::string client_id();

}  // namespace brask::account::microsoft
