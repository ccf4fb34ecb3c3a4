#pragma once

// The browser sign-in's defence against forged replies. The launcher builds the sign-in address
// itself, with a fresh random `state` and a proof-key challenge (S256), and keeps the state and
// the verifier in memory: one pending sign-in, for ten minutes. A reply is taken only when it
// comes to the sign-in's callback address with that state; its code is then redeemed with the
// verifier, so a code obtained elsewhere cannot be redeemed here.

#include <chrono>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace brask::account::microsoft {

class BrowserLogins {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::minutes kLifetime{10};

  // Starts a sign-in in place of any pending one and answers its address.
  std::string begin(TimePoint now);

  // The verifier of the pending sign-in when `state` is its state and it is still young; the
  // sign-in is then used up. Otherwise why the reply is refused (no secret in the text); a
  // refused reply leaves the pending sign-in as it was.
  std::expected<std::string, std::string> take(std::optional<std::string_view> state,
                                               TimePoint now);

 private:
  struct Pending {
    std::string state;
    std::string verifier;
    TimePoint started;
  };
  std::mutex mutex_;
  std::optional<Pending> pending_;
};

// base64url(SHA-256(verifier)) without padding.
std::string pkce_challenge(std::string_view verifier);

// The identity platform's sign-in address for a state and a challenge.
std::string browser_login_url(std::string_view state, std::string_view challenge);

// Whether a deep link is the sign-in's callback, "brask-launcher://oauth2/microsoft/callback"
// with or without a query (scheme and host in any case).
bool is_login_callback(std::string_view url);

}  // namespace brask::account::microsoft
