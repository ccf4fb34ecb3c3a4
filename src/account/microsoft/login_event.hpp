#pragma once

// The progress records of a Microsoft sign-in, one per step, sent on the login task's channel.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shared/json.hpp"
#include "shell/channel.hpp"

namespace brask::account::microsoft {

// The jobs of a sign-in, in this order.
enum class LoginJob {
  Prepare,
  RequestDeviceCode,
  WaitingForAuthorization,
  RedeemAccessToken,
  XboxAuthenticate,
  XstsAuthenticate,
  MinecraftAuthenticate,
  GetProfile,
  SaveAccount,
  kCount,
};

// What the person needs to authorise a device: shown, never secret.
struct DeviceCodeProgress {
  std::string user_code;
  std::string verification_uri;
  std::uint64_t expires_in = 0;
  std::uint64_t interval = 0;
};

struct LoginEvent {
  LoginJob job = LoginJob::Prepare;
  std::optional<DeviceCodeProgress> progress;  // WaitingForAuthorization only

  static LoginEvent of(LoginJob job) { return {job, std::nullopt}; }
};

std::string_view login_job_name(LoginJob job);

// {"job": name} and, for WaitingForAuthorization, "progress": {user_code, verification_uri,
// expires_in, interval}.
Json login_event_json(const LoginEvent& event);

// The name, and for WaitingForAuthorization ` { user_code: "…", verification_uri: "…",
// expires_in: N, interval: N }`.
std::string login_event_text(const LoginEvent& event);

// Logs the record under "account::microsoft::login_task" and sends it on the channel.
void send_login_event(const shell::Channel& channel, const LoginEvent& event);
// The same when there is a channel; the record is dropped otherwise.
void send_login_event_if_channel(const std::optional<shell::Channel>& channel,
                                 const LoginEvent& event);

}  // namespace brask::account::microsoft
