#pragma once

// The error kinds that every component with a run-time library answers, named and worded
// alike: each component's own error lists them in its order (with kinds of its own between).

#include <array>
#include <cstddef>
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

// A component's table of variants: the six every library component begins with, keyed by its
// own kinds of the same names, then its own rows (`own`), then `Aborted`.
template <class Kind, std::size_t N = 0>
consteval shared::ErrorVariants<Kind, 7 + N> library_error_variants(
    const std::array<shared::KindRow<Kind, shared::ErrorVariant>, N>& own = {}) {
  std::array<shared::KindRow<Kind, shared::ErrorVariant>, 7 + N> rows{{
      {Kind::Io, kIoVariant},
      {Kind::ToStr, kToStrVariant},
      {Kind::Network, kNetworkVariant},
      {Kind::AllSourceFailed, kAllSourceFailedVariant},
      {Kind::LibLoader, kLibLoaderVariant},
      {Kind::ChecksumMismatch, kChecksumMismatchVariant},
  }};
  for (std::size_t i = 0; i < N; ++i) rows[6 + i] = own[i];
  rows[6 + N] = {Kind::Aborted, kAbortedVariant};
  return shared::ErrorVariants<Kind, 7 + N>(rows);
}

template <class Kind, std::size_t N>
consteval shared::ErrorVariants<Kind, 7 + N> library_error_variants(
    const shared::KindRow<Kind, shared::ErrorVariant> (&own)[N]) {
  return library_error_variants<Kind, N>(std::to_array(own));
}

// A second download of a library while one runs is refused with this `Io` text: it would write
// the same file beside the first.
inline constexpr std::string_view kAlreadyDownloading = "The library is already being downloaded";

// What a download that did not end with the file answers: `Io` kAlreadyDownloading,
// `AllSourceFailed` or `Aborted`.
Json download_failure_record(DownloadFailure failure);

}  // namespace brask::runtime_library
