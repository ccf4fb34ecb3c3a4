#pragma once

// The common second half of every Microsoft sign-in: from the identity platform's access token
// through Xbox user authentication, XSTS and the game services' login to the game profile, whose
// skin and cape pictures are fetched and embedded as data URLs. It stores nothing.

#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "account/error.hpp"
#include "account/microsoft/login_clock.hpp"
#include "account/records.hpp"
#include "shell/channel.hpp"

namespace brask::account::microsoft {

// The account the tokens stand for, its `expires_at` counted from the moment the profile came.
// The four jobs XboxAuthenticate to GetProfile go out on `channel` when one is given.
std::expected<MicrosoftAccount, AccountError> access_token_auth_flow(
    std::string_view access_token, std::string refresh_token,
    const std::optional<shell::Channel>& channel, const LoginClock& clock,
    std::stop_token stop = {});

// The error of a sign-in or refresh whose stop was requested.
AccountError sign_in_stopped();

// A picture as "data:image/png;base64,<unpadded base64>", whatever the status of its reply;
// nullopt when the address is not http or https, the picture is larger than 4 MiB or it could
// not be fetched.
std::optional<std::string> fetch_picture(std::string_view url, std::stop_token stop = {});

}  // namespace brask::account::microsoft
