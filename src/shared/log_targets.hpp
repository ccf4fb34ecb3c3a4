#pragma once

// The targets this component writes its log lines under. The texts are what a reader of the log
// filters on: they stay as they are.

#include <string_view>

namespace brask::shared::log_targets {

// Files: lock files replaced, damaged stores kept aside.
inline constexpr std::string_view kShared = "shared";

}  // namespace brask::shared::log_targets
