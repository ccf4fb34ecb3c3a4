/*
 * Runs a Microsoft sign-in to a stored account and refreshes stored accounts.
 * `microsoft_login_task` sends Prepare and then takes one of two paths: with no code, the
 * device-code grant polls until the person authorises; with a code, the code is redeemed. Both
 * paths end in `finish_microsoft_login`, which runs the sign-in chain and adds the account to the
 * files. `refresh_microsoft_account` first takes the account's turn from `RefreshTurns`. It then
 * stores the new refresh token before running the chain. Waits, requests and the storing step all
 * check `context.stop`.
 */
#include "account/microsoft/login_task.hpp"

#include <algorithm>

#include "account/log_targets.hpp"
#include "account/microsoft/login_event.hpp"
#include "account/microsoft/microsoft_chain.hpp"
#include "account/microsoft/microsoft_token.hpp"
#include "log/log.hpp"

namespace brask::account::microsoft {
namespace {

using Kind = AccountError::Kind;
using std::chrono::seconds;

// A token that expires within this many seconds is refreshed before a launch.
constexpr std::uint64_t kRefreshMargin = 14400;
// Longer waits than this are not needed by any device code and would overflow the clocks.
constexpr std::uint64_t kLongestWait = std::uint64_t{1} << 31;

// now + `secs`, the seconds capped so that the clock cannot overflow.
std::chrono::steady_clock::time_point deadline_after(std::chrono::steady_clock::time_point now,
                                                     std::uint64_t secs) {
  // Example: an `expires_in` of UINT64_MAX becomes 2^31 seconds, so the addition to `now` stays in
  // range.
  return now + seconds(std::min(secs, kLongestWait));
}

// Sends RequestDeviceCode and then WaitingForAuthorization with the code to show. It then
// alternates a sleep and a poll until a final status arrives, the deadline passes or a stop comes.
// Example with interval 5 and expires_in 15: polls go out at 5 s and 10 s. The third sleep lasts
// the 5 s left, so the clock reaches the deadline and the result is DeviceCodeExpired. With
// expires_in 0 the first sleep is zero long and no poll goes out.
std::expected<MicrosoftAccount, AccountError> device_code_login(const shell::Channel& channel,
                                                                const LoginContext& context) {
  send_login_event(channel, LoginEvent::of(LoginJob::RequestDeviceCode));
  auto device = request_device_code(context.stop);
  if (!device) return std::unexpected(std::move(device.error()));
  send_login_event(channel, {LoginJob::WaitingForAuthorization,
                             DeviceCodeProgress{device->user_code, device->verification_uri,
                                                device->expires_in, device->interval}});
  const auto& clock = context.clock;
  // The deadline is fixed once, from the monotonic clock, so changes to the wall clock do not move
  // it.
  auto deadline = deadline_after(clock.monotonic(), device->expires_in);
  // A service that asks for no wait at all still gets one second between polls.
  std::uint64_t interval = std::max<std::uint64_t>(device->interval, 1);
  while (true) {
    // No wait reaches past the deadline: the code is of no use after it.
    auto left = std::max(deadline - clock.monotonic(), std::chrono::steady_clock::duration::zero());
    auto wait = std::min<std::chrono::steady_clock::duration>(
        seconds(std::min(interval, kLongestWait)), left);
    // The wait is rounded up to whole milliseconds so the sleep reaches at least the deadline,
    // which makes the check below see it. A false result means the stop came during the sleep.
    if (!clock.sleep(std::chrono::ceil<std::chrono::milliseconds>(wait), context.stop)) {
      return std::unexpected(sign_in_stopped());
    }
    // This check comes after the sleep and before the poll, so an expired code is never sent.
    if (clock.monotonic() >= deadline) {
      return std::unexpected(AccountError::of(Kind::DeviceCodeExpired));
    }
    auto poll = poll_device_code(device->device_code, context.stop);
    if (!poll) return std::unexpected(std::move(poll.error()));
    const std::string& status = poll->status;
    if (status == "success") {
      if (!poll->access_token) {
        return std::unexpected(
            AccountError::with_text(Kind::MicrosoftResponseMissingKey, "access_token"));
      }
      if (!poll->refresh_token) {
        return std::unexpected(
            AccountError::with_text(Kind::MicrosoftResponseMissingKey, "refresh_token"));
      }
      // The access token is borrowed by the chain, and the refresh token is moved into the stored
      // account.
      return finish_microsoft_login(*poll->access_token, std::move(*poll->refresh_token), channel,
                                    context);
    }
    // A pending status keeps the current interval and loops back to sleep.
    if (status == "authorization_pending") continue;
    if (status == "slow_down") {
      // Every slow_down adds five seconds to this and every later wait. Example: 5 → 10, giving
      // polls at 5, 10, 20 and 30 s when the third poll comes after a slow_down.
      interval = std::min(interval + 5, kLongestWait);
      continue;
    }
    if (status == "authorization_declined") {
      return std::unexpected(AccountError::of(Kind::AuthorizationDeclined));
    }
    if (status == "bad_verification_code") {
      return std::unexpected(AccountError::of(Kind::BadVerificationCode));
    }
    if (status == "expired_token") {
      return std::unexpected(AccountError::of(Kind::DeviceCodeExpired));
    }
    // Any status not handled above ends the sign-in as MicrosoftResponseMissingKey, carrying the
    // status text. An "access_denied" reply, for example, ends this way.
    return std::unexpected(AccountError::with_text(Kind::MicrosoftResponseMissingKey, status));
  }
}

}  // namespace

std::expected<MicrosoftAccount, AccountError> microsoft_login_task(
    const std::optional<AuthorizationCode>& code, const shell::Channel& channel,
    const LoginContext& context) {
  send_login_event(channel, LoginEvent::of(LoginJob::Prepare));
  // Both paths have already sent Prepare; the device path sends its own jobs from here.
  if (!code) return device_code_login(channel, context);
  send_login_event(channel, LoginEvent::of(LoginJob::RedeemAccessToken));
  std::optional<std::string_view> verifier;
  // The verifier is viewed, not copied; `code` outlives the redemption call.
  if (code->verifier) verifier = *code->verifier;
  auto tokens = redeem_authorization_code(code->code, verifier, context.stop);
  if (!tokens) return std::unexpected(std::move(tokens.error()));
  return finish_microsoft_login(tokens->access_token, std::move(tokens->refresh_token), channel,
                                context);
}

std::expected<MicrosoftAccount, AccountError> finish_microsoft_login(std::string_view access_token,
                                                                     std::string refresh_token,
                                                                     const shell::Channel& channel,
                                                                     const LoginContext& context) {
  // The chain sends its jobs on `channel` and checks `stop` before each one.
  auto account = access_token_auth_flow(access_token, std::move(refresh_token), channel,
                                        context.clock, context.stop);
  if (!account) return std::unexpected(std::move(account.error()));
  // A sign-in stopped by now is not stored.
  if (context.stop.stop_requested()) return std::unexpected(sign_in_stopped());
  send_login_event(channel, LoginEvent::of(LoginJob::SaveAccount));
  // The account is written only after SaveAccount is sent, so the channel shows the save before
  // the write happens.
  if (auto added = context.files.add_microsoft_account(*account); !added) {
    return std::unexpected(std::move(added.error()));
  }
  return account;
}

RefreshTurns::Turn::~Turn() {
  // A moved-from Turn has a null `turns_` and releases nothing. This keeps the uuid from being
  // erased twice.
  if (!turns_) return;
  {
    std::lock_guard lock(turns_->mutex_);
    turns_->busy_.erase(uuid_);
  }
  // The notify comes after the lock is released. It wakes every waiter, because waiters for all
  // uuids share one condition variable and each rechecks its own uuid.
  turns_->released_.notify_all();
}

std::optional<RefreshTurns::Turn> RefreshTurns::wait(const Uuid& uuid,
                                                     const std::stop_token& stop) {
  std::unique_lock lock(mutex_);
  // The predicate runs under `mutex_`. The wait returns false only when `stop` is requested while
  // the uuid is still busy, and in that case no turn is taken.
  if (!released_.wait(lock, stop, [&] { return !busy_.contains(uuid); })) return std::nullopt;
  busy_.insert(uuid);
  // The Turn is built in place because it cannot be copied. Its destructor frees the uuid when the
  // refresh returns.
  return std::optional<Turn>(std::in_place, *this, uuid);
}

std::expected<MicrosoftAccount, AccountError> refresh_microsoft_account(
    const Uuid& uuid, bool force_refresh, RefreshTurns& turns, const LoginContext& context) {
  // The turn is held until this function returns, across the read, the refresh and both writes.
  auto turn = turns.wait(uuid, context.stop);
  if (!turn)
    return std::unexpected(AccountError::with_text(Kind::Aborted, "the refresh was stopped"));
  // The account is read only after the turn is taken, so the token read here is the one the
  // previous refresh stored.
  auto stored = context.files.get_microsoft_account(uuid);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!force_refresh) {
    log::info(log_targets::kMicrosoftSignIn, "Checking account: {}", uuid.to_string());
    auto now = context.clock.unix_seconds();
    if (!now) return std::unexpected(AccountError::with_text(Kind::Io, kIncorrectSystemTime));
    // Example: with now 1,700,000,000 and expires_at 1,700,020,000, the sum 1,700,014,400 is not
    // later than expires_at. The stored account is returned and the log shows 20000 seconds. The
    // subtraction below cannot go below zero on this path.
    if (saturating_add(*now, kRefreshMargin) <= stored->expires_at) {
      log::info(log_targets::kMicrosoftSignIn,
                "The access token will expire in {} seconds, no need to refresh.",
                stored->expires_at - *now);
      return std::move(*stored);
    }
  }
  log::info(log_targets::kMicrosoftSignIn, "Start refreshing the account: {}", uuid.to_string());
  auto tokens = refresh_access_token(stored->refresh_token, context.stop);
  if (!tokens) return std::unexpected(std::move(tokens.error()));
  // The service may have retired the old refresh token: the new one is kept first of all.
  MicrosoftAccount rotated = *stored;
  rotated.refresh_token = tokens->refresh_token;
  if (auto kept = context.files.update_microsoft_account(uuid, rotated); !kept) {
    return std::unexpected(std::move(kept.error()));
  }
  // No channel is passed, so a refresh sends no progress records.
  auto account = access_token_auth_flow(tokens->access_token, std::move(tokens->refresh_token),
                                        std::nullopt, context.clock, context.stop);
  if (!account) return std::unexpected(std::move(account.error()));
  // The second write replaces the account with the chain's result: a new game token, expiry and
  // profile.
  if (auto updated = context.files.update_microsoft_account(uuid, *account); !updated) {
    return std::unexpected(std::move(updated.error()));
  }
  return account;
}

}  // namespace brask::account::microsoft
