/*
 * Turns each DownloadFailure into its answer record: Busy as an Io record worded
 * kAlreadyDownloading, the other two as their own variants.
 */
#include "runtime_library/library_error.hpp"

namespace brask::runtime_library {

Json download_failure_record(DownloadFailure failure) {
  switch (failure) {
    case DownloadFailure::Busy:
      return kIoVariant.record(kAlreadyDownloading);
    case DownloadFailure::AllSourceFailed:
      return kAllSourceFailedVariant.record({});
    case DownloadFailure::Aborted:
      break;
  }
  return kAbortedVariant.record({});
}

}  // namespace brask::runtime_library
