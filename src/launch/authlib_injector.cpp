/*
 * Keeps the authentication agent's jar current and builds its JVM options. fetch_agent_release
 * reads the release metadata and accepts it only with a download address and a well-formed
 * SHA-256. ensure_authlib_injector then takes a process-wide turn, compares the file on disk with
 * that digest, and downloads a replacement checked against it only when they differ.
 * authlib_injector_options needs no download: it only tries to prefetch the server's metadata into
 * one option.
 */
#include "launch/authlib_injector.hpp"

#include <chrono>
#include <mutex>

#include "download/file_download.hpp"
#include "http/endpoints.hpp"
#include "http/reply.hpp"
#include "install/install_error.hpp"
#include "install/services.hpp"
#include "launch/log_targets.hpp"
#include "log/log.hpp"
#include "shared/base64.hpp"
#include "shared/digest.hpp"

namespace brask::launch {
namespace {

// Largest release metadata reply accepted: 1 << 20 = 1,048,576 bytes.
constexpr std::size_t kMetadataCap = 1 << 20;

// Only 64 lower-case hexadecimal digits pass, so an upper-case, short or long digest fails the
// metadata check.
bool is_sha256_hex(std::string_view text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Returns null for a non-object, a missing key or a non-string value, so the caller treats all
// three as an absent member.
const std::string* string_member(const SortedJson& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

// One launch at a time checks and replaces the agent, so a second one finds the file the first
// fetched instead of fetching it again into the same place.
std::timed_mutex& agent_turn() {
  static std::timed_mutex turn;
  return turn;
}

// Waits in 100 ms slices so a stop request is noticed between tries. A stop while waiting returns
// the download's cancelled error instead of the lock.
std::expected<std::unique_lock<std::timed_mutex>, LaunchError> take_turn(std::stop_token stop) {
  std::unique_lock lock(agent_turn(), std::defer_lock);
  while (!lock.try_lock_for(std::chrono::milliseconds(100))) {
    if (stop.stop_requested()) {
      return std::unexpected(LaunchError::from(download::DownloadError::cancelled()));
    }
  }
  return lock;
}

// An abort keeps its own kind; every other download failure passes through the install error's
// mapping first.
LaunchError download_failure(const download::DownloadError& error) {
  if (error.kind == download::DownloadError::Kind::Aborted) return LaunchError::from(error);
  return LaunchError::from(install::InstallError::from(error));
}

}  // namespace

std::expected<AgentRelease, LaunchError> fetch_agent_release(std::stop_token stop) {
  auto url = http::service_url(install::kAuthlibInjector, kAgentReleasePath);
  auto reply = http::send_for_json(http::HttpRequest::get(url).with_stop(std::move(stop)),
                                   {.status = http::StatusPolicy::HandBack, .cap = kMetadataCap});
  // A failed request or an undecodable body both become Network, carrying the reply error's
  // message.
  if (!reply) {
    return std::unexpected(LaunchError::of(LaunchError::Kind::Network, reply.error().message));
  }
  const SortedJson& metadata = reply->value;
  const std::string* download_url = string_member(metadata, "download_url");
  // checksums is looked up only inside an object. A non-object checksums gives no sha256, because
  // string_member refuses it.
  auto checksums = metadata.is_object() ? metadata.find("checksums") : metadata.end();
  const std::string* sha256 =
      checksums != metadata.end() ? string_member(*checksums, "sha256") : nullptr;
  if (!download_url || !sha256 || !is_sha256_hex(*sha256)) {
    return std::unexpected(LaunchError::from(
        install::InstallError::of(install::InstallError::Kind::InvalidAuthlibResponse)));
  }
  return AgentRelease{*download_url, *sha256};
}

std::expected<void, LaunchError> ensure_authlib_injector(const std::filesystem::path& agent_file,
                                                         SharedLaunchStage& stage,
                                                         std::stop_token stop) {
  download::DownloadState progress;
  stage.set(LaunchStage::install_authlib_injector(progress));
  auto release = fetch_agent_release(stop);
  if (!release) return std::unexpected(release.error());

  // The metadata is read before the turn, so every launch fetches it; only the file check and the
  // download are serialized. A launch waiting here then finds the first one's file matching and
  // returns.
  auto turn = take_turn(stop);
  if (!turn) return std::unexpected(turn.error());
  auto present = shared::digest_file(agent_file, shared::DigestKind::Sha256);
  if (present && *present == release->sha256) return {};
  // A missing file only means a download is needed. Any other read error fails with Io before
  // anything is downloaded.
  if (!present && present.error() != std::errc::no_such_file_or_directory) {
    return std::unexpected(LaunchError::io(present.error()));
  }
  log::info(log_targets::kAuthlibInjector, "Downloading the authentication agent from {}",
            release->download_url);
  // No expected size is given. The SHA-256 is checked by the download before the file is replaced.
  download::DownloadTask task{release->download_url, agent_file, std::nullopt,
                              download::Checksum::sha256(release->sha256),
                              download::DownloadTaskType::AuthlibInjector};
  auto downloaded = download::download_file(task, progress, stop);
  if (!downloaded) return std::unexpected(download_failure(downloaded.error()));
  return {};
}

std::vector<std::string> authlib_injector_options(std::string_view api_root,
                                                  const std::filesystem::path& agent_file,
                                                  std::stop_token stop) {
  // These two options are returned even when the prefetch below fails.
  std::vector<std::string> options = {
      "-javaagent:" + agent_file.string() + "=" + std::string(api_root),
      "-Dauthlibinjector.side=client",
  };
  auto reply =
      http::send_for_text(http::HttpRequest::get(std::string(api_root)).with_stop(std::move(stop)),
                          {.status = http::StatusPolicy::HandBack, .cap = kPrefetchCap});
  // Any reply that arrives, whatever its status, is base64-encoded into the option. TooLarge gets
  // a Warn line; every other failure leaves the option out silently.
  if (reply) {
    options.push_back("-Dauthlibinjector.yggdrasil.prefetched=" +
                      shared::base64_encode(reply->body));
  } else if (reply.error().kind == http::HttpError::Kind::TooLarge) {
    log::warn(log_targets::kAuthlibInjector,
              "The metadata of {} is larger than {} bytes; the game fetches it itself instead",
              api_root, kPrefetchCap);
  }
  return options;
}

}  // namespace brask::launch
