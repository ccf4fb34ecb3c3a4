/*
 * Builds the account plugin's Microsoft commands and the handlers behind them. Each handler reads
 * its arguments, takes `MicrosoftState` from the app's state where it needs the clock, the pending
 * browser sign-ins or the refresh turns, calls the matching `microsoft::` function with the call's
 * stop token, and turns the result into an answer. The login task first claims the plugin's single
 * login slot and runs under that slot's stop token, which the cancel command requests. A browser
 * reply's code is checked against the pending browser sign-in before any request goes out.
 */
#include "account/microsoft/microsoft_commands.hpp"

#include "account/command_answer.hpp"
#include "account/log_targets.hpp"
#include "account/microsoft/microsoft_chain.hpp"
#include "account/microsoft/microsoft_token.hpp"
#include "account/plugin.hpp"
#include "log/log.hpp"

namespace brask::account {
namespace {

using Mode = shell::Command::Mode;
using Kind = AccountError::Kind;

MicrosoftState& microsoft_state(const shell::Context& ctx) {
  return ctx.app.state<MicrosoftState>();
}

// A browser sign-in's reply is taken only at the callback address and with the pending
// sign-in's state; anything else is refused before a request goes out.
std::expected<microsoft::AuthorizationCode, AccountError> checked_code(
    MicrosoftState& state, std::string code, const std::optional<std::string>& login_state,
    const std::optional<std::string>& callback_url) {
  // The reason goes to the log only; the caller receives just the `InvalidLoginCallback` kind,
  // with no text.
  auto refuse = [](std::string_view why) {
    log::warn(log_targets::kMicrosoftCommands, "Refused a Microsoft sign-in reply: {}", why);
    return std::unexpected(AccountError::of(Kind::InvalidLoginCallback));
  };
  // When no callback address is given, the address check is skipped; only a given address must be
  // the sign-in's callback.
  if (callback_url && !microsoft::is_login_callback(*callback_url)) {
    return refuse("it did not come to the sign-in's callback address");
  }
  std::optional<std::string_view> given;
  if (login_state) given = *login_state;
  // Takes the pending browser sign-in that matches the given state at the current monotonic time;
  // on refusal the error is the reason to log.
  auto verifier = state.browser_logins.take(given, state.clock.monotonic());
  if (!verifier) return refuse(verifier.error());
  // The verifier taken from the pending sign-in travels with the code into redemption.
  return microsoft::AuthorizationCode{std::move(code), std::move(*verifier)};
}

// The login slot is claimed before the code is checked, so a second call during a running sign-in
// gets `LoginInProgress` even when its code is bad. Without a code, the task gets no grant.
shell::Answer cmd_spawn_microsoft_login_task(shell::Context& ctx, const shell::Args& args) {
  auto code = args.optional<std::string>("code");
  auto channel = args.channel("channel");
  auto login_state = args.optional<std::string>("state");
  auto callback_url = args.optional<std::string>("callbackUrl");
  auto& state = microsoft_state(ctx);
  auto job = ctx.app.state<PluginState>().login.try_start(ctx);
  if (!job) return std::unexpected(AccountError::of(Kind::LoginInProgress).to_record());

  std::optional<microsoft::AuthorizationCode> grant;
  if (code) {
    auto checked = checked_code(state, std::move(*code), login_state, callback_url);
    if (!checked) return std::unexpected(checked.error().to_record());
    grant = std::move(*checked);
  }
  auto files = account_files(ctx.app);
  auto result =
      microsoft::microsoft_login_task(grant, channel, {files, state.clock, job->stop_token()});
  // A failure after a stop was requested is reported as `Aborted` with the job's cancelled text in
  // place of the task's own error. A success after the stop is still returned.
  if (!result && job->stop_requested()) {
    log::warn(log_targets::kMicrosoftCommands, "Microsoft login cancelled");
    return std::unexpected(
        AccountError::with_text(Kind::Aborted, job->cancelled_text()).to_record());
  }
  return answer(std::move(result));
}

shell::Answer cmd_cancel_microsoft_login_task(shell::Context& ctx, const shell::Args&) {
  // Logged before the stop, so that it always precedes the sign-in's own line.
  ctx.app.state<PluginState>().login.cancel(
      [] { log::warn(log_targets::kMicrosoftCommands, "Cancelling Microsoft login!"); });
  // The cancel answers null whether or not a sign-in was running.
  return Json(nullptr);
}

shell::Answer cmd_microsoft_refresh_account(shell::Context& ctx, const shell::Args& args) {
  auto uuid = args.required<Uuid>("uuid");
  auto force_refresh = args.required<bool>("forceRefresh");
  auto& state = microsoft_state(ctx);
  auto files = account_files(ctx.app);
  // Refreshes share `refresh_turns` from the state and run under the call's own stop token.
  return answer(microsoft::refresh_microsoft_account(uuid, force_refresh, state.refresh_turns,
                                                     {files, state.clock, ctx.stop}));
}

shell::Answer cmd_microsoft_request_device_code(shell::Context& ctx, const shell::Args&) {
  return answer(microsoft::request_device_code(ctx.stop));
}

shell::Answer cmd_microsoft_poll_device_code(shell::Context& ctx, const shell::Args& args) {
  auto device_code = args.required<std::string>("deviceCode");
  return answer(microsoft::poll_device_code(device_code, ctx.stop));
}

shell::Answer cmd_microsoft_redeem_access_token(shell::Context& ctx, const shell::Args& args) {
  auto code = args.required<std::string>("code");
  // No code verifier is sent here, unlike the browser sign-in path, which pairs the code with its
  // verifier.
  return answer(microsoft::redeem_authorization_code(code, std::nullopt, ctx.stop));
}

shell::Answer cmd_microsoft_access_token_auth_flow(shell::Context& ctx, const shell::Args& args) {
  auto access_token = args.required<std::string>("accessToken");
  auto refresh_token = args.required<std::string>("refreshToken");
  // No channel is passed, so this single-step call sends no job messages.
  return answer(microsoft::access_token_auth_flow(
      access_token, std::move(refresh_token), std::nullopt, microsoft_state(ctx).clock, ctx.stop));
}

shell::Answer cmd_microsoft_browser_login_url(shell::Context& ctx, const shell::Args&) {
  auto& state = microsoft_state(ctx);
  // Registers a pending browser sign-in at the current monotonic time and answers with what
  // `begin` returns.
  return Json(state.browser_logins.begin(state.clock.monotonic()));
}

}  // namespace

std::vector<shell::Command> microsoft_commands() {
  // Every command runs on the blocking pool except the cancel, which is `sync` so it can stop a
  // running sign-in at once.
  return {
      {"cmd_microsoft_redeem_access_token", Mode::blocking, cmd_microsoft_redeem_access_token},
      {"cmd_microsoft_access_token_auth_flow", Mode::blocking,
       cmd_microsoft_access_token_auth_flow},
      {"cmd_microsoft_refresh_account", Mode::blocking, cmd_microsoft_refresh_account},
      {"cmd_microsoft_request_device_code", Mode::blocking, cmd_microsoft_request_device_code},
      {"cmd_microsoft_poll_device_code", Mode::blocking, cmd_microsoft_poll_device_code},
      {"cmd_spawn_microsoft_login_task", Mode::blocking, cmd_spawn_microsoft_login_task},
      {"cmd_cancel_microsoft_login_task", Mode::sync, cmd_cancel_microsoft_login_task},
      {"cmd_microsoft_browser_login_url", Mode::blocking, cmd_microsoft_browser_login_url},
  };
}

}  // namespace brask::account
