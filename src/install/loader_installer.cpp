#include "install/loader_installer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <system_error>

#include "download/batch.hpp"
#include "folder/data_location.hpp"
#include "http/reply.hpp"
#include "install/log_targets.hpp"
#include "install/services.hpp"
#include "log/log.hpp"
#include "shared/child_process.hpp"
#include "shared/utf8.hpp"

namespace brask::install {
namespace {

namespace fs = std::filesystem;

// What is kept of one output line; the rest of a longer line is read and dropped. Only its
// start is ever shown, and the success lines are short.
constexpr std::size_t kMaxLineBytes = 16 << 10;
// What the progress shows of a line, in characters.
constexpr std::size_t kMaxReportedChars = 200;
// A checksum file holds a digest: anything longer is not one. The bound leaves room for a web
// server's styled error page, which is read for its status (a 404: no digest published).
constexpr std::size_t kMaxSha1Reply = 64 << 10;
// How much of a downloaded installer is read to tell a web page from a jar.
constexpr std::size_t kPageSniffBytes = 4096;
constexpr std::string_view kChecksumCancelled = "the checksum request was cancelled";

// The first `count` bytes of a file (fewer when it is shorter or cannot be read).
std::string file_start(const fs::path& file, std::size_t count) {
  std::string bytes(count, '\0');
  std::ifstream in(file, std::ios::binary);
  in.read(bytes.data(), static_cast<std::streamsize>(count));
  bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return bytes;
}

// The first `count` characters (code points) of valid UTF-8 text.
std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t seen = 0; at < text.size() && seen < count; ++seen) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return text.substr(0, at);
}

}  // namespace

LoaderPlaces LoaderPlaces::of(const folder::DataLocation& location) {
  return {location.root, location.temp};
}

config::DownloadConfig installer_download_config() {
  config::DownloadConfig config;
  config.max_connections = 100;
  config.max_download_speed = 0;
  config.mirror = {};
  config.use_system_proxy = true;
  return config;
}

std::expected<download::Checksum, InstallError> fetch_maven_sha1(
    const std::string& url, std::stop_token stop, const shared::RetryPolicy& retries) {
  const std::string digest_url = url + ".sha1";
  auto reply = get_document(digest_url, kMaxSha1Reply, stop, retries);
  if (!reply) {
    const http::HttpError& error = reply.error();
    if (error.kind == http::HttpError::Kind::Status && error.status == 404) {
      return download::Checksum::none();
    }
    if (stop.stop_requested()) {
      return std::unexpected(
          InstallError::of(InstallError::Kind::Aborted, std::string(kChecksumCancelled)));
    }
    return std::unexpected(InstallError::network(error.message));
  }
  if (!shared::is_valid_utf8(reply->body)) {
    return std::unexpected(InstallError::of(
        InstallError::Kind::ChecksumMissmatch,
        fmt::format("the checksum at {} is not text, so the installer is not run", digest_url)));
  }
  return download::Checksum::sha1(std::string(shared::trim_unicode_whitespace(reply->body)));
}

std::expected<void, InstallError> download_loader_installer(
    std::string_view target, const std::string& url, const fs::path& file,
    InstallProgress& progress, std::stop_token stop, const shared::RetryPolicy& retries) {
  log::info(target, "The installer url is: {}", url);
  if (file.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) return std::unexpected(InstallError::io(ec, file.parent_path()));
  }
  auto checksum = fetch_maven_sha1(url, stop, retries);
  if (!checksum) return std::unexpected(std::move(checksum.error()));
  if (checksum->kind == download::Checksum::Kind::None) {
    log::warn(target, "No checksum was found for {}: the installer is not checked", url);
  }
  download::DownloadState state;
  progress.set_mod_loader(ModLoaderProgress::download_installer(state));
  download::DownloadTask task{url, file, std::nullopt, std::move(*checksum),
                              download::DownloadTaskType::Unknown};
  auto done = download::download_files({std::move(task)}, installer_download_config(), state,
                                       std::move(stop));
  if (!done) return std::unexpected(InstallError::from(done.error()));
  // Unchecked, a sign-in page answering for the installer would be handed to Java, which says
  // no more than that it failed.
  if (http::is_web_page(file_start(file, kPageSniffBytes))) {
    std::error_code ec;
    fs::remove(file, ec);
    return std::unexpected(InstallError::network(http::web_page_error(url, std::nullopt).message));
  }
  return {};
}

void report_installer_output(InstallProgress& progress, std::string_view line) {
  auto trimmed = shared::trim_unicode_whitespace(line);
  if (trimmed.empty()) return;
  progress.set_mod_loader(
      ModLoaderProgress::run_installer(std::string(first_chars(trimmed, kMaxReportedChars))));
}

std::expected<InstallerRun, InstallError> run_installer(const std::vector<std::string>& argv,
                                                        const InstallerOutput& output,
                                                        InstallProgress& progress,
                                                        std::stop_token stop) {
  InstallerRun run;
  int pid = 0;
  auto take_line = [&](std::string_view raw) {
    std::string text = shared::utf8_lossy(raw);
    auto line = shared::trim_unicode_whitespace(text);
    if (output.is_success(line)) {
      run.success_line = true;
      log::info(output.target, "{}", output.success_text);
      return;
    }
    log::debug(output.target, "[{}] {}", pid, line);
    report_installer_output(progress, line);
  };
  shared::LineSplitter lines(kMaxLineBytes);
  shared::ChildOptions options;
  options.capture_stderr = false;
  options.on_start = [&](int started) { pid = started; };
  auto child = shared::run_child(
      argv, options, std::move(stop),
      [&](shared::ChildStream, std::string_view bytes) { lines.feed(bytes, take_line); });
  using End = shared::ChildRun::End;
  switch (child.end) {
    case End::exited:
      lines.finish(take_line);
      run.exit_code = child.exit_code();
      return run;
    case End::stopped:
    case End::timed_out:
      return std::unexpected(
          InstallError::of(InstallError::Kind::Aborted, std::string(kInstallerCancelled)));
    case End::start_failed:
    case End::wait_failed:
      break;
  }
  return std::unexpected(InstallError::of(InstallError::Kind::Io, child.error));
}

}  // namespace brask::install
