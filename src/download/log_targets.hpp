#pragma once

// The targets this component writes its log lines under. The texts are what a reader of the log
// filters on: they stay as they are.

#include <string_view>

namespace brask::download::log_targets {

// Transfers, batches and the `download` plugin.
inline constexpr std::string_view kDownload = "download";

}  // namespace brask::download::log_targets
