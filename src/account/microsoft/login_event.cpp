/*
 * Turns a LoginEvent into a JSON message and a log text, and sends both. send_login_event first
 * logs the text under the login-task target, then sends the JSON on the channel. Both forms start
 * from the job name in the table. When device-code progress is present, the JSON gains a nested
 * "progress" object and the text gains a brace-delimited debug form of the same four fields.
 */
#include "account/microsoft/login_event.hpp"

#include <fmt/format.h>

#include "account/log_targets.hpp"
#include "log/log.hpp"
#include "shared/enum_names.hpp"

namespace brask::account::microsoft {
namespace {

// Maps each LoginJob to the name used as "job" in the JSON and at the start of the log text.
constexpr auto kJobNames = shared::enum_names<LoginJob>({
    {LoginJob::Prepare, "Prepare"},
    {LoginJob::RequestDeviceCode, "RequestDeviceCode"},
    {LoginJob::WaitingForAuthorization, "WaitingForAuthorization"},
    {LoginJob::RedeemAccessToken, "RedeemAccessToken"},
    {LoginJob::XboxAuthenticate, "XboxAuthenticate"},
    {LoginJob::XstsAuthenticate, "XstsAuthenticate"},
    {LoginJob::MinecraftAuthenticate, "MinecraftAuthenticate"},
    {LoginJob::GetProfile, "GetProfile"},
    {LoginJob::SaveAccount, "SaveAccount"},
});

// A text as a debug form shows it: in double quotes, with quotes and backslashes escaped.
std::string debug_quoted(std::string_view text) {
  // Only '"' and '\' are escaped. For example, a"b becomes "a\"b" and other characters pass
  // through unchanged.
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace

std::string_view login_job_name(LoginJob job) { return kJobNames.text(job); }

Json login_event_json(const LoginEvent& event) {
  Json out = Json::object();
  out["job"] = login_job_name(event.job);
  // Without progress the message is just {"job": name}.
  if (event.progress) {
    const auto& p = *event.progress;
    Json progress = Json::object();
    progress["user_code"] = p.user_code;
    progress["verification_uri"] = p.verification_uri;
    progress["expires_in"] = p.expires_in;
    progress["interval"] = p.interval;
    out["progress"] = std::move(progress);
  }
  return out;
}

std::string login_event_text(const LoginEvent& event) {
  std::string text(login_job_name(event.job));
  if (event.progress) {
    const auto& p = *event.progress;
    // The doubled braces are literal braces for fmt. The two strings are quoted, while the two
    // numbers appear bare.
    text += fmt::format(" {{ user_code: {}, verification_uri: {}, expires_in: {}, interval: {} }}",
                        debug_quoted(p.user_code), debug_quoted(p.verification_uri), p.expires_in,
                        p.interval);
  }
  return text;
}

void send_login_event(const shell::Channel& channel, const LoginEvent& event) {
  log::info(log_targets::kMicrosoftLoginTask, "Microsoft login progress: {}",
            login_event_text(event));
  channel.send(login_event_json(event));
}

void send_login_event_if_channel(const std::optional<shell::Channel>& channel,
                                 const LoginEvent& event) {
  // With no channel, the event is neither sent nor logged.
  if (channel) send_login_event(*channel, event);
}

}  // namespace brask::account::microsoft
