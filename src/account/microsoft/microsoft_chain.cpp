/*
 * Turns the identity platform's access token into a game account through four requests in order.
 * Xbox user authentication gives a user token and hash. XSTS authorisation gives a token. Logging
 * in with Xbox gives the game access token and its lifetime. The profile request, sent with that
 * token, gives name, id, skins and capes. `access_token_auth_flow` runs each request through
 * `ChainJobs`, which checks the stop token and announces the job first. `account_from_profile`
 * then builds the account, with each picture it manages to fetch embedded as a data URL.
 */
#include "account/microsoft/microsoft_chain.hpp"

#include <algorithm>
#include <vector>

#include "account/log_targets.hpp"
#include "account/microsoft/login_event.hpp"
#include "account/microsoft/microsoft_services.hpp"
#include "account/microsoft/microsoft_token.hpp"
#include "account/wire_records.hpp"
#include "http/reply.hpp"
#include "http/url.hpp"
#include "log/log.hpp"
#include "shared/base64.hpp"
#include "shared/bounded_parallel.hpp"
#include "shared/json_write.hpp"
#include "shared/strict_json.hpp"

namespace brask::account::microsoft {
namespace {

using Kind = AccountError::Kind;

// Cape pictures fetched at once.
constexpr size_t kCapeFetches = 4;

// The label names the key that was looked for; it becomes the error's message.
AccountError missing_key(std::string_view label) {
  return AccountError::with_text(Kind::MicrosoftResponseMissingKey, std::string(label));
}

// The reply read as JSON whatever its status: an error page fails only for what it lacks.
std::expected<SortedJson, AccountError> json_reply(http::HttpRequest request) {
  // A failure to send or read the reply is turned into an account error by `network_error`.
  auto reply = http::send_for_json(std::move(request), kSignInReply);
  if (!reply) return std::unexpected(network_error(reply.error()));
  return std::move(reply->value);
}

std::expected<SortedJson, AccountError> post_json(const Service& service, std::string_view path,
                                                  const Json& body, const std::stop_token& stop) {
  return json_reply(http::HttpRequest::post(service_url(service, path))
                        .with_json(body)
                        .with_header("Accept", "application/json")
                        .with_stop(stop));
}

// Returns null both when `value` is not an object and when the key is absent, so callers handle
// the two cases alike.
const SortedJson* member(const SortedJson& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

// A present key whose value is not a string counts as missing.
std::optional<std::string> string_member(const SortedJson& value, std::string_view key) {
  const SortedJson* found = member(value, key);
  if (!found || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// A key of the profile reply read as T; any fault is `JsonParse`.
template <class T>
std::expected<T, AccountError> profile_member(const SortedJson& profile, std::string_view key) {
  const SortedJson* found = member(profile, key);
  if (!found) {
    return std::unexpected(
        AccountError::with_text(Kind::JsonParse, "missing field `" + std::string(key) + "`"));
  }
  // A present key with a value of the wrong shape gives the reader's own error text.
  auto value = shared::read_json_value<T>(*found);
  if (!value)
    return std::unexpected(AccountError::with_text(Kind::JsonParse, value.error().text()));
  return std::move(*value);
}

// A header value may not hold control characters: curl would end the line there and send what
// follows as a header of its own.
bool fits_a_header(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

// Fetched at most `kCapeFetches` at a time; the list comes back in the order the fetches end.
std::vector<Cape> embed_capes(std::vector<Cape> capes, const std::stop_token& stop) {
  // Each fetch runs independently. A cape whose picture cannot be fetched keeps its original URL.
  return shared::map_as_completed(std::move(capes), kCapeFetches, [&](Cape cape) {
    if (auto picture = fetch_picture(cape.url, stop)) cape.url = std::move(*picture);
    return cape;
  });
}

// What Xbox user authentication gives: the user token and the user hash.
struct XboxUser {
  std::string token;
  std::string user_hash;
};

// The game services' access token and its lifetime in seconds.
struct GameToken {
  std::string access_token;
  std::uint64_t expires_in = 0;
};

// The jobs of the chain: each is announced on the channel before it starts, and nothing more goes
// out once the sign-in is stopped, no record and no request.
struct ChainJobs {
  const std::optional<shell::Channel>& channel;
  const std::stop_token& stop;

  // `stop` is checked before the job is announced. Once a stop is requested, the caller's channel
  // gets no further record and the step's request is never sent. The early return converts to the
  // step's own expected type.
  template <class Step>
  auto run(LoginJob job, Step step) const -> decltype(step()) {
    if (stop.stop_requested()) return std::unexpected(sign_in_stopped());
    send_login_event_if_channel(channel, LoginEvent::of(job));
    return step();
  }
};

std::expected<XboxUser, AccountError> authenticate_xbox_user(std::string_view access_token,
                                                             const std::stop_token& stop) {
  XboxAuthBody body;
  body.properties.site_name = kXboxSiteName;
  // The access token is sent as the ticket, with a "d=" prefix.
  body.properties.rps_ticket = "d=" + std::string(access_token);
  body.relying_party = kXboxRelyingParty;
  auto xbox = post_json(kXboxUserAuth, "/user/authenticate", shared::to_json(body), stop);
  if (!xbox) return std::unexpected(std::move(xbox.error()));
  auto user_token = string_member(*xbox, "Token");
  if (!user_token) return std::unexpected(missing_key("xbl Token"));
  std::optional<std::string> user_hash;
  // The hash is read from the first entry of DisplayClaims.xui. A missing object, a non-array, an
  // empty array or a non-string hash all end as the missing "xui_uhs".
  if (const SortedJson* claims = member(*xbox, "DisplayClaims")) {
    const SortedJson* xui = member(*claims, "xui");
    if (xui && xui->is_array() && !xui->empty()) user_hash = string_member(xui->front(), "uhs");
  }
  if (!user_hash) return std::unexpected(missing_key("xui_uhs"));
  log::info(log_targets::kMicrosoftSignIn, "Successfully login Xbox");
  return XboxUser{std::move(*user_token), std::move(*user_hash)};
}

std::expected<std::string, AccountError> authorize_xsts(const std::string& user_token,
                                                        const std::stop_token& stop) {
  XSTSAuthBody body;
  body.properties.user_tokens = {user_token};
  body.relying_party = kMinecraftRelyingParty;
  auto xsts = post_json(kXboxXsts, "/xsts/authorize", shared::to_json(body), stop);
  if (!xsts) return std::unexpected(std::move(xsts.error()));
  auto xsts_token = string_member(*xsts, "Token");
  if (!xsts_token) return std::unexpected(missing_key("Token"));
  log::info(log_targets::kMicrosoftSignIn, "Successfully verify XSTS");
  return std::move(*xsts_token);
}

std::expected<GameToken, AccountError> log_in_with_xbox(const XboxUser& user,
                                                        const std::string& xsts_token,
                                                        const std::stop_token& stop) {
  // The game login takes one identity token built from the user hash and the XSTS token.
  MinecraftAuthBody body{minecraft_identity_token(user.user_hash, xsts_token)};
  auto login =
      post_json(kMinecraftServices, "/authentication/login_with_xbox", shared::to_json(body), stop);
  if (!login) return std::unexpected(std::move(login.error()));
  auto access_token = string_member(*login, "access_token");
  if (!access_token) return std::unexpected(missing_key("access_token"));
  const SortedJson* expires_in = member(*login, "expires_in");
  // The lifetime must be an unsigned JSON number; a negative or fractional value counts as
  // missing.
  if (!expires_in || !expires_in->is_number_unsigned()) {
    return std::unexpected(missing_key("expires_in"));
  }
  log::info(log_targets::kMicrosoftSignIn, "Successfully get Minecraft access token");
  return GameToken{std::move(*access_token), expires_in->get<std::uint64_t>()};
}

std::expected<SortedJson, AccountError> fetch_game_profile(const GameToken& game,
                                                           const std::stop_token& stop) {
  // The check comes before the request, so a token holding control characters is never sent.
  if (!fits_a_header(game.access_token)) {
    return std::unexpected(AccountError::with_text(
        Kind::Network, "the access token cannot be sent in a header: it holds control characters"));
  }
  auto profile =
      json_reply(http::HttpRequest::get(service_url(kMinecraftServices, "/minecraft/profile"))
                     .with_header("Content-Type", "application/json")
                     .with_header("Authorization", "Bearer " + game.access_token)
                     .with_stop(stop));
  if (!profile) return std::unexpected(std::move(profile.error()));
  log::info(log_targets::kMicrosoftSignIn, "Successfully get game profile");
  return profile;
}

// The account from the profile reply, its pictures embedded; `expires_at` counts from now.
std::expected<MicrosoftAccount, AccountError> account_from_profile(const SortedJson& profile,
                                                                   GameToken game,
                                                                   std::string refresh_token,
                                                                   const LoginClock& clock,
                                                                   const std::stop_token& stop) {
  // The current time is read before the profile is parsed, so `expires_at` counts from when the
  // profile reply has arrived.
  auto now = clock.unix_seconds();
  if (!now) return std::unexpected(AccountError::with_text(Kind::Io, kIncorrectSystemTime));

  MicrosoftAccount account;
  account.refresh_token = std::move(refresh_token);
  account.minecraft_access_token = std::move(game.access_token);
  // Example: now 1,700,000,000 and a lifetime of 86400 give 1,700,086,400. A lifetime near
  // UINT64_MAX stays at the largest value instead of wrapping.
  account.expires_at = saturating_add(*now, game.expires_in);
  auto name = profile_member<std::string>(profile, "name");
  if (!name) return std::unexpected(std::move(name.error()));
  auto uuid = profile_member<Uuid>(profile, "id");
  if (!uuid) return std::unexpected(std::move(uuid.error()));
  auto skins = profile_member<std::vector<Skin>>(profile, "skins");
  if (!skins) return std::unexpected(std::move(skins.error()));
  // Skins are fetched one after another; a failed fetch leaves that skin's URL unchanged.
  for (Skin& skin : *skins) {
    if (auto picture = fetch_picture(skin.url, stop)) skin.url = std::move(*picture);
  }
  auto capes = profile_member<std::vector<Cape>>(profile, "capes");
  if (!capes) return std::unexpected(std::move(capes.error()));
  // The capes appear in the order their fetches finish, not in the profile's order.
  account.profile = {std::move(*name), *uuid, std::move(*skins),
                     embed_capes(std::move(*capes), stop)};
  return account;
}

}  // namespace

AccountError sign_in_stopped() {
  return AccountError::with_text(Kind::Aborted, "the sign-in was stopped");
}

// Returns nullopt for anything that is not an absolute http or https URL, or when the request
// fails. Callers then keep the URL as it was.
std::optional<std::string> fetch_picture(std::string_view url, std::stop_token stop) {
  auto parsed = http::parse_absolute_url(url);
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https")) return std::nullopt;
  auto reply =
      http::send_for_text(http::HttpRequest::get(std::string(url)).with_stop(std::move(stop)),
                          {.status = http::StatusPolicy::HandBack, .cap = kMaxPictureBytes});
  if (!reply) return std::nullopt;
  // The bytes are labelled PNG whatever the reply says, and encoded as unpadded base64.
  return "data:image/png;base64," + shared::base64_encode_unpadded(reply->body);
}

// Returns the first error any step gives. A stop ends the flow before the next step's
// announcement, and the refresh token is passed through unchanged into the account.
std::expected<MicrosoftAccount, AccountError> access_token_auth_flow(
    std::string_view access_token, std::string refresh_token,
    const std::optional<shell::Channel>& channel, const LoginClock& clock, std::stop_token stop) {
  log::info(log_targets::kMicrosoftSignIn, "Starting access token auth flow");
  const ChainJobs jobs{channel, stop};
  auto user = jobs.run(LoginJob::XboxAuthenticate,
                       [&] { return authenticate_xbox_user(access_token, stop); });
  if (!user) return std::unexpected(std::move(user.error()));
  auto xsts_token =
      jobs.run(LoginJob::XstsAuthenticate, [&] { return authorize_xsts(user->token, stop); });
  if (!xsts_token) return std::unexpected(std::move(xsts_token.error()));
  auto game = jobs.run(LoginJob::MinecraftAuthenticate,
                       [&] { return log_in_with_xbox(*user, *xsts_token, stop); });
  if (!game) return std::unexpected(std::move(game.error()));
  auto profile = jobs.run(LoginJob::GetProfile, [&] { return fetch_game_profile(*game, stop); });
  if (!profile) return std::unexpected(std::move(profile.error()));
  // The game token is moved into the account; the profile stays with the caller's reply.
  return account_from_profile(*profile, std::move(*game), std::move(refresh_token), clock, stop);
}

}  // namespace brask::account::microsoft
