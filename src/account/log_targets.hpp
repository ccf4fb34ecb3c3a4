#pragma once

// The targets the account component writes its log lines under.

#include <string_view>

namespace brask::account::log_targets {

// The three account files: what cannot be read, what is set aside.
inline constexpr std::string_view kAccountFiles = "account";
// The Microsoft sign-in's chain and the refresh of a stored account.
inline constexpr std::string_view kMicrosoftSignIn = "account::microsoft";
// The progress of a Microsoft sign-in, one line per job.
inline constexpr std::string_view kMicrosoftLoginTask = "account::microsoft::login_task";
// The Microsoft commands: refused browser replies, cancelled sign-ins.
inline constexpr std::string_view kMicrosoftCommands = "account::microsoft_commands";

}  // namespace brask::account::log_targets
