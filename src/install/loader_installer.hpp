#pragma once

// What the Forge and NeoForge installs share: the installer jar fetched from a Maven repository
// (checked against the SHA-1 the repository keeps beside it), and one run of an installer
// program whose output lines become the install's progress.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "config/download_config.hpp"
#include "download/records.hpp"
#include "install/install_error.hpp"
#include "install/install_event.hpp"
#include "install/services.hpp"
#include "shared/retry.hpp"

namespace brask::folder {
struct DataLocation;
}

namespace brask::install {

// Where a loader's install writes: the shared game folder (its `versions` and `libraries`, and
// the launcher profile an installer looks for), and this run's temporary folder for installer
// and bootstrapper jars.
struct LoaderPlaces {
  std::filesystem::path data_root;
  std::filesystem::path temp;

  static LoaderPlaces of(const folder::DataLocation& location);
};

// Every installer download and the Forge library prefetch run with these settings, whatever
// the user's: 100 connections, no speed limit, no mirrors, the system's proxy.
config::DownloadConfig installer_download_config();

// `Sha1` with the text found at `url` + ".sha1" (white space at both ends removed, otherwise
// unchecked: the downloader compares it); `None` only when the repository publishes no digest
// (404, whatever page comes with it). It is fetched as every install document is
// (`get_document`): a passing fault is asked again as `retries` spaces it. Any other failure
// fails: a downloaded program is never run unchecked because of a passing fault. A status, a
// web page or a failed request is `Network` with the client's text (naming the ".sha1"
// address); a body that is no text is `ChecksumMissmatch` naming that address; a stop is
// `Aborted`.
std::expected<download::Checksum, InstallError> fetch_maven_sha1(
    const std::string& url, std::stop_token stop = {},
    const shared::RetryPolicy& retries = kDocumentRetries);

// Logs the URL under `target`, creates the file's folder, fetches the checksum, sets the phase
// downloadInstaller with a fresh download state and downloads the installer to `file` with
// `installer_download_config`. Without a checksum it warns that the installer goes unchecked.
// Fails with `Io` for the folder, the checksum's errors, the downloader's errors, and `Network`
// naming the web page when what came is one rather than a jar (a network's sign-in page
// answering for an installer without a published digest); such a file is removed.
std::expected<void, InstallError> download_loader_installer(
    std::string_view target, const std::string& url, const std::filesystem::path& file,
    InstallProgress& progress, std::stop_token stop = {},
    const shared::RetryPolicy& retries = kDocumentRetries);

// An installer's output line as runInstaller progress: trimmed, its first 200 characters;
// a line of white space only sends nothing.
void report_installer_output(InstallProgress& progress, std::string_view line);

// What a loader makes of its installer's output.
struct InstallerOutput {
  std::string_view target;  // the loader's log target
  // Whether a trimmed line tells that the install succeeded; such a line is not forwarded.
  std::function<bool(std::string_view line)> is_success;
  std::string_view success_text;  // logged at Info for a success line
};

// How an installer's run ended.
struct InstallerRun {
  bool success_line = false;
  std::optional<int> exit_code;  // none when it was killed by a signal

  bool succeeded() const { return success_line && exit_code == 0; }
};

// Runs `argv` (the Java executable first) with its standard output read line by line to the
// end: each line decoded lossily, kept up to a cap and trimmed; a success line is logged,
// every other line is logged at Debug with the process id and forwarded as progress. Standard
// error stays the launcher's. `Io` when it cannot be started or waited for; `Aborted` when
// `stop` ends it: the installer and what it started are killed and reaped within a round of
// the wait loop.
std::expected<InstallerRun, InstallError> run_installer(const std::vector<std::string>& argv,
                                                        const InstallerOutput& output,
                                                        InstallProgress& progress,
                                                        std::stop_token stop = {});

// The text of `Aborted` for an install stopped while its installer ran.
inline constexpr std::string_view kInstallerCancelled = "the installer was cancelled";

}  // namespace brask::install
