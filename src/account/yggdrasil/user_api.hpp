#pragma once

// The requests to an authentication server: its metadata, sign-in, token refresh, validation
// and invalidation, and game-profile lookups. Everything goes through the shared HTTP client;
// nothing is kept between calls and nothing is logged. Replies are read whatever their status:
// an error reply of the server fails as `Network` because it is not the expected record.
// Every operation observes `stop` in its transfers.

#include <cstddef>
#include <expected>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "account/error.hpp"
#include "account/records.hpp"
#include "account/wire_records.hpp"

namespace brask::account::yggdrasil {

// A reply of the server is read whole up to this size; a larger one fails as `Network`.
inline constexpr std::size_t kMaxReplyBytes = std::size_t{4} << 20;
// Profile lookups of one `fetch_yggdrasil_profiles` in flight at a time.
inline constexpr std::size_t kProfileLookupsAtOnce = 10;
// Profiles of one sign-in whose textures are resolved at a time.
inline constexpr std::size_t kSignInProfilesAtOnce = 4;

// GET the API root as given (a text that is not an http or https URL fails as `Network`).
std::expected<YggdrasilServerInfo, AccountError> fetch_yggdrasil_server_info(
    const std::string& api_root, std::stop_token stop = {});

// Signs in with the password and completes the reply: every profile is fetched anew from the
// session server (the available ones, then the selected one), their "textures" properties are
// rewritten with the pictures as data URLs, and the available profiles are sorted by name.
// A password never travels in clear: a plain-http root other than this computer is refused
// (`Network`) before anything is sent, and the request follows redirects only to https.
std::expected<AuthResponse, AccountError> authenticate_yggdrasil(const std::string& api_root,
                                                                 const std::string& username,
                                                                 const std::string& password,
                                                                 std::stop_token stop = {});

// New tokens for the account, its profile fetched anew and its texture map loaded with the
// pictures as data URLs (the profile keeps the server's "textures" property as sent).
std::expected<YggdrasilAccount, AccountError> refresh_yggdrasil_account(
    const YggdrasilAccount& account, std::stop_token stop = {});

// True exactly when the server answers the validate request with 204.
std::expected<bool, AccountError> validate_yggdrasil_token(const std::string& api_root,
                                                           const std::string& access_token,
                                                           const std::string& client_token,
                                                           std::stop_token stop = {});

// Any reply counts as success; only a failed transfer is an error.
std::expected<void, AccountError> invalidate_yggdrasil_token(const std::string& api_root,
                                                             const std::string& access_token,
                                                             const std::string& client_token,
                                                             std::stop_token stop = {});

std::expected<Profile, AccountError> fetch_yggdrasil_profile(const std::string& api_root,
                                                             const Uuid& uuid,
                                                             std::stop_token stop = {});

// Every URL is built before anything is sent; at most `kProfileLookupsAtOnce` requests are in
// flight. The profiles come in the order their requests finished; the first failure in that
// order is the result.
std::expected<std::vector<Profile>, AccountError> fetch_yggdrasil_profiles(
    const std::string& api_root, const std::vector<Uuid>& uuids, std::stop_token stop = {});

}  // namespace brask::account::yggdrasil
