#include "runtime_library/library_error.hpp"

#include "shared/error_record.hpp"

namespace brask::runtime_library {

Json library_error_record(const LibraryErrorVariant& variant, std::string_view message) {
  if (!variant.has_message) return shared::error_record(variant.name);
  return shared::error_record(variant.name,
                              Json(std::string(variant.text.empty() ? message : variant.text)));
}

Json download_failure_record(DownloadFailure failure) {
  switch (failure) {
    case DownloadFailure::Busy:
      return library_error_record(kIoVariant, kAlreadyDownloading);
    case DownloadFailure::AllSourceFailed:
      return library_error_record(kAllSourceFailedVariant);
    case DownloadFailure::Aborted:
      break;
  }
  return library_error_record(kAbortedVariant);
}

}  // namespace brask::runtime_library
