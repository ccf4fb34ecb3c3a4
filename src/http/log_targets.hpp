#pragma once

// The targets this component writes its log lines under. The texts are what a reader of the log
// filters on: they stay as they are.

#include <string_view>

namespace brask::http::log_targets {

// The HTTP client (its proxy) and the endpoint overrides: they write under the
// target of the helpers they once were part of, which readers of the log filter on.
inline constexpr std::string_view kShared = "shared";

}  // namespace brask::http::log_targets
