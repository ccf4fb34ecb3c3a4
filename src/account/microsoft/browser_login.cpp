/*
 * Keeps the single pending browser sign-in. begin makes a fresh state and proof-key verifier, puts
 * the verifier's challenge and the state in the sign-in address, and stores both with the start
 * time. take later checks a reply's state and age under the same mutex and hands back the verifier
 * at most once. is_login_callback decides whether a deep link is the callback address.
 */
#include "account/microsoft/browser_login.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "account/microsoft/microsoft_services.hpp"
#include "http/url.hpp"
#include "shared/base64.hpp"
#include "shared/digest.hpp"
#include "shared/text.hpp"

namespace brask::account::microsoft {
namespace {

// 32 random bytes: 43 characters of base64url, as a proof-key verifier must hold 43 to 128.
std::string random_text() {
  std::array<unsigned char, 32> bytes;
  randombytes_buf(bytes.data(), bytes.size());
  return shared::base64url_encode_unpadded(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Unequal sizes fail before sodium_memcmp, which needs two buffers of one length and compares them
// in constant time.
bool same_secret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::string BrowserLogins::begin(TimePoint now) {
  // The random texts are made before the lock is taken, so the lock covers only the swap of the
  // pending sign-in.
  Pending pending{random_text(), random_text(), now};
  std::string url = browser_login_url(pending.state, pkce_challenge(pending.verifier));
  std::lock_guard lock(mutex_);
  pending_ = std::move(pending);
  return url;
}

std::expected<std::string, std::string> BrowserLogins::take(std::optional<std::string_view> state,
                                                            TimePoint now) {
  std::lock_guard lock(mutex_);
  if (!state) return std::unexpected("the reply carries no state");
  if (!pending_) return std::unexpected("no browser sign-in is pending");
  // Strictly more than kLifetime: a reply exactly ten minutes old still passes. An expired sign-in
  // is dropped here, so its state is refused from then on.
  if (now - pending_->started > kLifetime) {
    pending_.reset();
    return std::unexpected("the browser sign-in has expired");
  }
  // A wrong state leaves the pending sign-in in place, so the genuine reply can still arrive.
  if (!same_secret(*state, pending_->state)) {
    return std::unexpected("the reply's state is not the pending sign-in's");
  }
  // Clearing the pending sign-in makes a second reply with the same state fail as "no browser
  // sign-in is pending".
  std::string verifier = std::move(pending_->verifier);
  pending_.reset();
  return verifier;
}

std::string pkce_challenge(std::string_view verifier) {
  shared::Digest digest(shared::DigestKind::Sha256);
  digest.update(verifier);
  return shared::base64url_encode_unpadded(digest.finish_bytes());
}

std::string browser_login_url(std::string_view state, std::string_view challenge) {
  return service_url(kIdentityPlatform, kAuthorizePath) +
         "?client_id=" + http::percent_encode(client_id()) +
         "&response_type=code&redirect_uri=" + std::string(kRedirectUri) +
         "&response_mode=query&prompt=select_account&scope=XboxLive.signin%20offline_access" +
         "&state=" + http::percent_encode(state) +
         "&code_challenge=" + http::percent_encode(challenge) + "&code_challenge_method=S256";
}

bool is_login_callback(std::string_view url) {
  // head is everything before the first '?' or '#'. For example, ".../callback?code=c" becomes
  // ".../callback".
  std::string_view head = url.substr(0, url.find_first_of("?#"));
  std::string origin = std::string(kCallbackScheme) + "://" + std::string(kCallbackHost);
  // The length check requires head to be exactly the origin plus the path, so a trailing slash, an
  // extra character or a longer host fails. The scheme and host ignore ASCII case; the path must
  // match exactly.
  return head.size() == origin.size() + kCallbackPath.size() &&
         shared::iequals_ascii(head.substr(0, origin.size()), origin) &&
         head.substr(origin.size()) == kCallbackPath;
}

}  // namespace brask::account::microsoft
