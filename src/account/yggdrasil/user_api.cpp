/*
 * Talks to an authentication server through the shared HTTP client. Each public operation except
 * the metadata fetch parses the API root, builds an endpoint URL and sends with the caller's stop
 * token. Transfer and decode failures become `Network` errors carrying the client's message.
 * Sign-in and refresh make more requests after the token call: profiles are fetched again from the
 * session server and their textures resolved, and sign-in does this with bounded parallelism and
 * then sorts by name. Validate and invalidate read only the status, and no state is kept between
 * calls.
 */
#include "account/yggdrasil/user_api.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "account/yggdrasil/api_root.hpp"
#include "account/yggdrasil/textures.hpp"
#include "http/reply.hpp"
#include "shared/bounded_parallel.hpp"
#include "shared/json_write.hpp"
#include "shared/strict_json.hpp"

namespace brask::account::yggdrasil {
namespace {

using Kind = AccountError::Kind;

AccountError network(const http::HttpError& error) {
  return AccountError::with_text(Kind::Network, error.message);
}

// The reply read as T whatever its status; a body that is not T is the client's decode error.
template <class T>
std::expected<T, AccountError> read_reply(http::HttpRequest request, std::stop_token stop) {
  // The size cap applies to every decoded reply here; the server-info test serves one byte more
  // than `kMaxReplyBytes` and expects `Network`.
  auto reply =
      http::send_for_record<T>(std::move(request.with_stop(std::move(stop))),
                               {.status = http::StatusPolicy::HandBack, .cap = kMaxReplyBytes});
  // A failed transfer and a body that does not decode as T both arrive as this error, so callers
  // cannot tell them apart by kind.
  if (!reply) return std::unexpected(network(reply.error()));
  return std::move(reply->value);
}

template <class Body>
http::HttpRequest post_json(const std::string& url, const Body& body) {
  return std::move(http::HttpRequest::post(url).with_json(shared::to_json(body)));
}

// POSTs the tokens to <root>/authserver/<operation>; only the reply's status counts, its body
// is thrown away as it comes.
template <class Tokens>
std::expected<long, AccountError> post_tokens(const std::string& api_root,
                                              std::string_view operation, const Tokens& tokens,
                                              std::stop_token stop) {
  // A bad root fails with the parser's own kind, not `Network`, before anything is sent.
  auto root = parse_api_root(api_root);
  if (!root) return std::unexpected(root.error());
  auto request = post_json(endpoint_url(*root, {"authserver", operation}), tokens);
  // Any reply yields a status number, so only a failed transfer reaches the error branch.
  auto status = http::send_for_status(std::move(request.with_stop(std::move(stop))));
  if (!status) return std::unexpected(network(status.error()));
  return *status;
}

// A password sent over plain http to another computer could be read by anyone on the way.
std::optional<AccountError> refuse_password_in_clear(const ApiRoot& root) {
  // Only plain http to a host that is not loopback is refused; https, and http to this computer,
  // pass with no error. The refusal is returned before any request exists, and the sign-in test
  // checks this by counting requests.
  if (root.scheme != "http" || is_loopback_host(root.host)) return std::nullopt;
  return AccountError::with_text(
      Kind::Network,
      fmt::format("The password is not sent to {} over plain http, where anyone on the way could "
                  "read it: use the server's https address",
                  root.host));
}

std::expected<Profile, AccountError> fetch_profile_at(const std::string& url,
                                                      std::stop_token stop) {
  return read_reply<Profile>(http::HttpRequest::get(url), std::move(stop));
}

std::expected<std::vector<Profile>, AccountError> fetch_profiles_of(const ApiRoot& root,
                                                                    const std::vector<Uuid>& uuids,
                                                                    std::stop_token stop) {
  std::vector<std::string> urls;
  urls.reserve(uuids.size());
  for (const Uuid& uuid : uuids) urls.push_back(yggdrasil_profile_url(root, uuid));
  auto outcomes =
      shared::map_as_completed(std::move(urls), kProfileLookupsAtOnce,
                               [&](std::string url) { return fetch_profile_at(url, stop); });
  std::vector<Profile> profiles;
  profiles.reserve(outcomes.size());
  for (auto& outcome : outcomes) {
    // Outcomes are in completion order, so the error returned is the first failure to finish, not
    // the first in the input; profiles that already arrived are dropped with it.
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    profiles.push_back(std::move(*outcome));
  }
  return profiles;
}

// Only the ids are kept, so names and properties carried by the sign-in reply are replaced by the
// session server's copies and a stale name never reaches the caller.
std::vector<Uuid> ids_of(const std::vector<Profile>& profiles) {
  std::vector<Uuid> ids;
  ids.reserve(profiles.size());
  for (const Profile& p : profiles) ids.push_back(p.id);
  return ids;
}

}  // namespace

std::expected<YggdrasilServerInfo, AccountError> fetch_yggdrasil_server_info(
    const std::string& api_root, std::stop_token stop) {
  // The root is not parsed here, so text that is not a URL fails inside the client as `Network`
  // rather than with the parser's kind.
  return read_reply<YggdrasilServerInfo>(http::HttpRequest::get(api_root), std::move(stop));
}

std::expected<AuthResponse, AccountError> authenticate_yggdrasil(const std::string& api_root,
                                                                 const std::string& username,
                                                                 const std::string& password,
                                                                 std::stop_token stop) {
  auto root = parse_api_root(api_root);
  if (!root) return std::unexpected(root.error());
  if (auto refused = refuse_password_in_clear(*root)) return std::unexpected(*refused);

  // The third member keeps its own default; the sign-in test expects the body to carry an agent
  // object after username and password.
  AuthRequest body{username, password, {}};
  auto request = post_json(endpoint_url(*root, {"authserver", "authenticate"}), body);
  // Limiting redirects to https stops a server reached over https from sending the password on to
  // a plain-http address.
  request.with_redirect_protocols("https");
  auto reply = read_reply<AuthResponse>(std::move(request), stop);
  if (!reply) return std::unexpected(reply.error());

  // Available profiles are fetched first, then the selected one on its own, even if it is among
  // them; any failed lookup ends the sign-in with that error.
  auto available = fetch_profiles_of(*root, ids_of(reply->available_profiles), stop);
  if (!available) return std::unexpected(available.error());
  std::optional<Profile> selected;
  if (reply->selected_profile) {
    auto fetched =
        fetch_profile_at(yggdrasil_profile_url(*root, reply->selected_profile->id), stop);
    if (!fetched) return std::unexpected(fetched.error());
    selected = std::move(*fetched);
  }

  // Texture resolution yields a profile for each input rather than an error, so no outcome is
  // checked; results arrive in completion order, which the sort below replaces.
  reply->available_profiles = shared::map_as_completed(
      std::move(*available), kSignInProfilesAtOnce,
      [&](Profile profile) { return resolve_profile_textures(std::move(profile), stop); });
  if (selected) selected = resolve_profile_textures(std::move(*selected), stop);
  reply->selected_profile = std::move(selected);
  // Names compare byte by byte, so "A" sorts before "a" and "a" before "b"; the stable sort keeps
  // equal names in completion order.
  std::stable_sort(reply->available_profiles.begin(), reply->available_profiles.end(),
                   [](const Profile& a, const Profile& b) { return a.name < b.name; });
  return std::move(*reply);
}

std::expected<YggdrasilAccount, AccountError> refresh_yggdrasil_account(
    const YggdrasilAccount& account, std::stop_token stop) {
  auto root = parse_api_root(account.api_root);
  if (!root) return std::unexpected(root.error());
  RefreshRequest body{account.access_token, account.client_token,
                      Profile{account.profile.id, account.profile.name, std::nullopt}};
  auto reply = read_reply<RefreshResponse>(
      post_json(endpoint_url(*root, {"authserver", "refresh"}), body), stop);
  if (!reply) return std::unexpected(reply.error());

  // The server's selected profile wins when the reply names one; otherwise the stored id is looked
  // up.
  const Uuid& id = reply->selected_profile ? reply->selected_profile->id : account.profile.id;
  auto profile = fetch_profile_at(yggdrasil_profile_url(*root, id), stop);
  if (!profile) return std::unexpected(profile.error());

  TextureMap textures;
  if (profile->properties) {
    // Only the first property named "textures" is read; a profile with no properties, or none by
    // that name, leaves the map empty and the refresh still succeeds.
    auto property = std::find_if(profile->properties->begin(), profile->properties->end(),
                                 [](const ProfileProperty& p) { return p.name == "textures"; });
    if (property != profile->properties->end()) {
      auto loaded = load_profile_textures(property->value, stop);
      // A textures value that is not valid base64, or not the expected document, fails the whole
      // refresh with the loader's kind before the account copy is made.
      if (!loaded) return std::unexpected(loaded.error());
      textures = std::move(*loaded);
    }
  }

  // Starting from a copy keeps every field not reassigned below, such as the API root, as stored.
  YggdrasilAccount refreshed = account;
  refreshed.access_token = std::move(reply->access_token);
  refreshed.client_token = std::move(reply->client_token);
  refreshed.profile = std::move(*profile);
  refreshed.textures = std::move(textures);
  return refreshed;
}

std::expected<bool, AccountError> validate_yggdrasil_token(const std::string& api_root,
                                                           const std::string& access_token,
                                                           const std::string& client_token,
                                                           std::stop_token stop) {
  auto status =
      post_tokens(api_root, "validate", VerifyRequest{access_token, client_token}, std::move(stop));
  if (!status) return std::unexpected(status.error());
  // Only exactly 204 counts: 200 is false, and error statuses are false rather than errors.
  return *status == 204;
}

std::expected<void, AccountError> invalidate_yggdrasil_token(const std::string& api_root,
                                                             const std::string& access_token,
                                                             const std::string& client_token,
                                                             std::stop_token stop) {
  auto status = post_tokens(api_root, "invalidate", InvalidateRequest{access_token, client_token},
                            std::move(stop));
  if (!status) return std::unexpected(status.error());
  return {};
}

std::expected<Profile, AccountError> fetch_yggdrasil_profile(const std::string& api_root,
                                                             const Uuid& uuid,
                                                             std::stop_token stop) {
  auto root = parse_api_root(api_root);
  if (!root) return std::unexpected(root.error());
  return fetch_profile_at(yggdrasil_profile_url(*root, uuid), std::move(stop));
}

std::expected<std::vector<Profile>, AccountError> fetch_yggdrasil_profiles(
    const std::string& api_root, const std::vector<Uuid>& uuids, std::stop_token stop) {
  auto root = parse_api_root(api_root);
  if (!root) return std::unexpected(root.error());
  return fetch_profiles_of(*root, uuids, std::move(stop));
}

}  // namespace brask::account::yggdrasil
