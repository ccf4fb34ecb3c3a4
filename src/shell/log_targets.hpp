#pragma once

// The targets this component writes its log lines under. The texts are what a reader of the log
// filters on: they stay as they are.

#include <string_view>

namespace brask::shell::log_targets {

// Commands that fail and the headless transport's end.
inline constexpr std::string_view kShell = "shell";
// The page bridge.
inline constexpr std::string_view kPageBridge = "shell::page_bridge";
// The loopback HTTP transport.
inline constexpr std::string_view kServe = "shell::serve";
// The page's own log records; a record that names where it was written gets
// ":<location>" after it.
inline constexpr std::string_view kWebview = "webview";

}  // namespace brask::shell::log_targets
