#pragma once

// The error kinds that every component with a run-time library answers, named and worded
// alike: each component's own error lists them in its order (with kinds of its own between).

#include <array>
#include <string_view>

#include "runtime_library/library_download.hpp"
#include "shared/json.hpp"

namespace brask::runtime_library {

struct LibraryErrorVariant {
  std::string_view name;
  // The fixed text of a variant without payload of its own.
  std::string_view text;
  // Whether the record carries "message".
  bool has_message;
};

inline constexpr LibraryErrorVariant kIoVariant{"Io", "", true};
inline constexpr LibraryErrorVariant kToStrVariant{"ToStr", "failed to convert header to a str",
                                                   true};
inline constexpr LibraryErrorVariant kNetworkVariant{"Network", "", true};
inline constexpr LibraryErrorVariant kAllSourceFailedVariant{
    "AllSourceFailed", "The library file could not be downloaded from all sources", false};
inline constexpr LibraryErrorVariant kLibLoaderVariant{"LibLoader", "", true};
inline constexpr LibraryErrorVariant kChecksumMismatchVariant{"ChecksumMismatch",
                                                              "The library file is broken", false};
inline constexpr LibraryErrorVariant kAbortedVariant{"Aborted",
                                                     "`Abortable` future has been aborted", true};

// A component's variants in order: the six every library component begins with, then its own
// kinds, then `Aborted`.
template <class... Own>
constexpr std::array<LibraryErrorVariant, 7 + sizeof...(Own)> library_error_variants(Own... own) {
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

// The record of a variant: {"kind"} without message, else {"kind", "message": the variant's
// fixed text or, for a variant without one, `message`}.
Json library_error_record(const LibraryErrorVariant& variant, std::string_view message = {});

// What a download that did not end with the file answers: `Io` kAlreadyDownloading,
// `AllSourceFailed` or `Aborted`.
Json download_failure_record(DownloadFailure failure);

}  // namespace brask::runtime_library
