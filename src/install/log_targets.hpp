#pragma once

// The targets this component writes its log lines under. The texts are what a reader of the log
// filters on: they stay as they are.

#include <string_view>

namespace brask::install::log_targets {

// The install task and its plugin.
inline constexpr std::string_view kInstall = "install";
// The game's own Java runtime: its files and their download.
inline constexpr std::string_view kJava = "install::java";
// The game's language file.
inline constexpr std::string_view kLanguage = "install::language";
// The Forge installer.
inline constexpr std::string_view kForge = "install::forge";
// The NeoForge installer.
inline constexpr std::string_view kNeoforge = "install::neoforge";
// The Fabric profile.
inline constexpr std::string_view kFabric = "install::fabric";

}  // namespace brask::install::log_targets
