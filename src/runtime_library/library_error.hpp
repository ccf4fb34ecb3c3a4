#pragma once

// The error kinds that every component with a run-time library answers, named and worded
// alike: each component's own error lists them in its order (with kinds of its own between).

#include <array>
#include <string_view>

#include "runtime_library/library_download.hpp"
#include "shared/error_record.hpp"
#include "shared/json.hpp"

namespace brask::runtime_library {

inline constexpr shared::ErrorVariant kIoVariant{"Io", "", true};
inline constexpr auto kToStrVariant =
    shared::ErrorVariant::with_fixed_message("ToStr", "failed to convert header to a str");
inline constexpr shared::ErrorVariant kNetworkVariant{"Network", "", true};
inline constexpr shared::ErrorVariant kAllSourceFailedVariant{
    "AllSourceFailed", "The library file could not be downloaded from all sources", false};
inline constexpr shared::ErrorVariant kLibLoaderVariant{"LibLoader", "", true};
inline constexpr shared::ErrorVariant kChecksumMismatchVariant{"ChecksumMismatch",
                                                               "The library file is broken", false};
inline constexpr auto kAbortedVariant =
    shared::ErrorVariant::with_fixed_message("Aborted", "`Abortable` future has been aborted");

// A component's variants in order: the six every library component begins with, then its own
// kinds, then `Aborted`.
template <class... Own>
constexpr std::array<shared::ErrorVariant, 7 + sizeof...(Own)> library_error_variants(Own... own) {
  return {kIoVariant,
          kToStrVariant,
          kNetworkVariant,
          kAllSourceFailedVariant,
          kLibLoaderVariant,
          kChecksumMismatchVariant,
          own...,
          kAbortedVariant};
}

// A second download of a library while one runs is refused with this `Io` text: it would write
// the same file beside the first.
inline constexpr std::string_view kAlreadyDownloading = "The library is already being downloaded";

// What a download that did not end with the file answers: `Io` kAlreadyDownloading,
// `AllSourceFailed` or `Aborted`.
Json download_failure_record(DownloadFailure failure);

}  // namespace brask::runtime_library
