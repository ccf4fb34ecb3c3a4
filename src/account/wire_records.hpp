#pragma once

// The records exchanged with the sign-in services, under the services' own key names: the
// identity platform (snake case), Xbox Live (Pascal case), the game services and authentication
// servers (camel case). Several are also answers of account commands. The requests are written
// with every key in declaration order; the replies are read as declared, in any key order,
// unknown keys skipped.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "account/records.hpp"
#include "shared/json.hpp"

namespace brask::account {

namespace microsoft {

// The identity platform's answer to a device-code request.
struct DeviceCodeResponse {
  std::string user_code;
  std::string device_code;
  std::string verification_uri;
  std::uint64_t expires_in = 0;  // seconds
  std::uint64_t interval = 0;    // seconds between polls
  std::string message;
  bool operator==(const DeviceCodeResponse&) const = default;
};

// One poll of the device-code grant: the reply's "error" text, or "success" with what the reply
// held of the tokens.
struct DeviceCodePollResult {
  std::string status;
  std::optional<std::string> access_token;   // secret
  std::optional<std::string> refresh_token;  // secret
  std::optional<std::uint64_t> expires_in;
  bool operator==(const DeviceCodePollResult&) const = default;
};

struct GetAccessTokenResult {
  std::string access_token;   // secret
  std::string refresh_token;  // secret
  bool operator==(const GetAccessTokenResult&) const = default;
};

struct XboxAuthProperties {
  std::string auth_method = "RPS";
  std::string site_name;   // the host of the user-authentication service
  std::string rps_ticket;  // "d=" and the identity platform's access token
};

struct XboxAuthBody {
  XboxAuthProperties properties;
  std::string relying_party;  // "http://" and the Xbox authentication host
  std::string token_type = "JWT";
};

struct XSTSAuthProperties {
  std::string sandbox_id = "RETAIL";
  std::vector<std::string> user_tokens;  // the Xbox user token, alone
};

struct XSTSAuthBody {
  XSTSAuthProperties properties;
  std::string relying_party;  // "rp://" and the game services' host and "/"
  std::string token_type = "JWT";
};

struct MinecraftAuthBody {
  std::string identity_token;
};

// "XBL3.0 x=<user hash>; <XSTS token>": nothing before or after, one space after the semicolon.
inline std::string minecraft_identity_token(std::string_view user_hash,
                                            std::string_view xsts_token) {
  std::string token = "XBL3.0 x=";
  token += user_hash;
  token += "; ";
  token += xsts_token;
  return token;
}

}  // namespace microsoft

namespace yggdrasil {

// An authentication server's metadata, the answer of its API root.
struct YggdrasilServerInfo {
  std::map<std::string, SortedJson> meta;  // whatever the server says, member by member
  std::vector<std::string> skin_domains;
  std::string signature_publickey;
  bool operator==(const YggdrasilServerInfo&) const = default;
};

struct AuthRequestAgent {
  std::string name = "Minecraft";
  std::uint64_t version = 1;
};

// The sign-in request; it asks for no client token and no user properties.
struct AuthRequest {
  std::string username;
  std::string password;  // secret
  AuthRequestAgent agent;
};

struct AuthResponse {
  std::string access_token;  // secret
  std::string client_token;  // secret
  std::vector<Profile> available_profiles;
  std::optional<Profile> selected_profile;
  bool operator==(const AuthResponse&) const = default;
};

struct RefreshRequest {
  std::string access_token;  // secret
  std::string client_token;  // secret
  std::optional<Profile> selected_profile;
};

struct RefreshResponse {
  std::string access_token;  // secret
  std::string client_token;  // secret
  std::optional<Profile> selected_profile;
  bool operator==(const RefreshResponse&) const = default;
};

// The body of the validate request.
struct VerifyRequest {
  std::string access_token;  // secret
  std::string client_token;  // secret
};

struct InvalidateRequest {
  std::string access_token;  // secret
  std::string client_token;  // secret
};

}  // namespace yggdrasil

}  // namespace brask::account

namespace brask::shared {

template <>
struct Record<account::microsoft::DeviceCodeResponse> {
  static constexpr std::string_view name = "DeviceCodeResponse";
  static auto fields(account::microsoft::DeviceCodeResponse& r) {
    return std::tuple{field("user_code", r.user_code),
                      field("device_code", r.device_code),
                      field("verification_uri", r.verification_uri),
                      field("expires_in", r.expires_in),
                      field("interval", r.interval),
                      field("message", r.message)};
  }
};

template <>
struct Record<account::microsoft::DeviceCodePollResult> {
  static constexpr std::string_view name = "DeviceCodePollResult";
  static auto fields(account::microsoft::DeviceCodePollResult& r) {
    return std::tuple{field("status", r.status), field("access_token", r.access_token),
                      field("refresh_token", r.refresh_token), field("expires_in", r.expires_in)};
  }
};

template <>
struct Record<account::microsoft::GetAccessTokenResult> {
  static constexpr std::string_view name = "GetAccessTokenResult";
  static auto fields(account::microsoft::GetAccessTokenResult& r) {
    return std::tuple{field("access_token", r.access_token),
                      field("refresh_token", r.refresh_token)};
  }
};

template <>
struct Record<account::microsoft::XboxAuthProperties> {
  static constexpr std::string_view name = "XboxAuthProperties";
  static auto fields(account::microsoft::XboxAuthProperties& r) {
    return std::tuple{field("AuthMethod", r.auth_method), field("SiteName", r.site_name),
                      field("RpsTicket", r.rps_ticket)};
  }
};

template <>
struct Record<account::microsoft::XboxAuthBody> {
  static constexpr std::string_view name = "XboxAuthBody";
  static auto fields(account::microsoft::XboxAuthBody& r) {
    return std::tuple{field("Properties", r.properties), field("RelyingParty", r.relying_party),
                      field("TokenType", r.token_type)};
  }
};

template <>
struct Record<account::microsoft::XSTSAuthProperties> {
  static constexpr std::string_view name = "XSTSAuthProperties";
  static auto fields(account::microsoft::XSTSAuthProperties& r) {
    return std::tuple{field("SandboxId", r.sandbox_id), field("UserTokens", r.user_tokens)};
  }
};

template <>
struct Record<account::microsoft::XSTSAuthBody> {
  static constexpr std::string_view name = "XSTSAuthBody";
  static auto fields(account::microsoft::XSTSAuthBody& r) {
    return std::tuple{field("Properties", r.properties), field("RelyingParty", r.relying_party),
                      field("TokenType", r.token_type)};
  }
};

template <>
struct Record<account::microsoft::MinecraftAuthBody> {
  static constexpr std::string_view name = "MinecraftAuthBody";
  static auto fields(account::microsoft::MinecraftAuthBody& r) {
    return std::tuple{field("identityToken", r.identity_token)};
  }
};

template <>
struct Record<account::yggdrasil::YggdrasilServerInfo> {
  static constexpr std::string_view name = "YggdrasilServerInfo";
  static auto fields(account::yggdrasil::YggdrasilServerInfo& r) {
    return std::tuple{field("meta", r.meta), field("skinDomains", r.skin_domains),
                      field("signaturePublickey", r.signature_publickey)};
  }
};

template <>
struct Record<account::yggdrasil::AuthRequestAgent> {
  static constexpr std::string_view name = "AuthRequestAgent";
  static auto fields(account::yggdrasil::AuthRequestAgent& r) {
    return std::tuple{field("name", r.name), field("version", r.version)};
  }
};

template <>
struct Record<account::yggdrasil::AuthRequest> {
  static constexpr std::string_view name = "AuthRequest";
  static auto fields(account::yggdrasil::AuthRequest& r) {
    return std::tuple{field("username", r.username), field("password", r.password),
                      field("agent", r.agent)};
  }
};

template <>
struct Record<account::yggdrasil::AuthResponse> {
  static constexpr std::string_view name = "AuthResponse";
  static auto fields(account::yggdrasil::AuthResponse& r) {
    return std::tuple{field("accessToken", r.access_token), field("clientToken", r.client_token),
                      field("availableProfiles", r.available_profiles),
                      field("selectedProfile", r.selected_profile)};
  }
};

template <>
struct Record<account::yggdrasil::RefreshRequest> {
  static constexpr std::string_view name = "RefreshRequest";
  static auto fields(account::yggdrasil::RefreshRequest& r) {
    return std::tuple{field("accessToken", r.access_token), field("clientToken", r.client_token),
                      field("selectedProfile", r.selected_profile)};
  }
};

template <>
struct Record<account::yggdrasil::RefreshResponse> {
  static constexpr std::string_view name = "RefreshResponse";
  static auto fields(account::yggdrasil::RefreshResponse& r) {
    return std::tuple{field("accessToken", r.access_token), field("clientToken", r.client_token),
                      field("selectedProfile", r.selected_profile)};
  }
};

template <>
struct Record<account::yggdrasil::VerifyRequest> {
  static constexpr std::string_view name = "VerifyRequest";
  static auto fields(account::yggdrasil::VerifyRequest& r) {
    return std::tuple{field("accessToken", r.access_token), field("clientToken", r.client_token)};
  }
};

template <>
struct Record<account::yggdrasil::InvalidateRequest> {
  static constexpr std::string_view name = "InvalidateRequest";
  static auto fields(account::yggdrasil::InvalidateRequest& r) {
    return std::tuple{field("accessToken", r.access_token), field("clientToken", r.client_token)};
  }
};

}  // namespace brask::shared
