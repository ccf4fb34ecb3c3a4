#pragma once

// A Microsoft sign-in from start to stored account (the device-code grant or a browser
// sign-in's code), and the refresh of a stored account before its token runs out.

#include <condition_variable>
#include <expected>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>

#include "account/account_files.hpp"
#include "account/error.hpp"
#include "account/microsoft/login_clock.hpp"
#include "account/records.hpp"
#include "shell/channel.hpp"

namespace brask::account::microsoft {

// What a sign-in works with.
struct LoginContext {
  const AccountFiles& files;
  const LoginClock& clock;
  std::stop_token stop;
};

// A browser sign-in's authorization code and the proof key its address carried.
struct AuthorizationCode {
  std::string code;
  std::optional<std::string> verifier;
};

// The whole sign-in: with a code its redemption, without one the device-code grant, then the
// sign-in chain and the account stored in `microsoft.json`. Progress goes out on `channel`. A
// stop ends it at its next wait or request, before anything is stored.
std::expected<MicrosoftAccount, AccountError> microsoft_login_task(
    const std::optional<AuthorizationCode>& code, const shell::Channel& channel,
    const LoginContext& context);

// The chain from the identity platform's tokens to the stored account.
std::expected<MicrosoftAccount, AccountError> finish_microsoft_login(std::string_view access_token,
                                                                     std::string refresh_token,
                                                                     const shell::Channel& channel,
                                                                     const LoginContext& context);

// Refreshes of one account take turns: each reads the stored account only once the one before
// has stored what it got, so a refresh token the service has replaced is never used again, and
// a second refresh finds the account fresh.
class RefreshTurns {
 public:
  class Turn {
   public:
    Turn(RefreshTurns& turns, const Uuid& uuid) : turns_(&turns), uuid_(uuid) {}
    Turn(Turn&& other) noexcept
        : turns_(std::exchange(other.turns_, nullptr)), uuid_(other.uuid_) {}
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    Turn& operator=(Turn&&) = delete;
    ~Turn();

   private:
    RefreshTurns* turns_;
    Uuid uuid_;
  };

  // Waits for the account's turn; nullopt when `stop` comes first.
  std::optional<Turn> wait(const Uuid& uuid, const std::stop_token& stop);

 private:
  std::mutex mutex_;
  std::condition_variable_any released_;
  std::set<Uuid> busy_;
};

// The stored account, refreshed when forced or when its token expires within four hours; the
// new refresh token is stored before the sign-in chain runs.
std::expected<MicrosoftAccount, AccountError> refresh_microsoft_account(
    const Uuid& uuid, bool force_refresh, RefreshTurns& turns, const LoginContext& context);

}  // namespace brask::account::microsoft
