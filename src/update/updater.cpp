/*
 * Runs a self-update against one https endpoint. build checks the endpoint and makes an https-only
 * HTTP client. check fetches the release manifest and compares versions. download streams the
 * package into a pending file beside the program to replace and checks its minisign signature.
 * install commits that file over the program. The release from check feeds download, and the
 * package from download feeds install. Copies of an Updater share one client through the shared
 * pointer. The cancelled flag of an UpdaterError is set only for HTTP errors of kind Cancelled.
 */
#include "update/updater.hpp"

#include <fmt/format.h>

#include "http/endpoints.hpp"
#include "http/reply.hpp"
#include "http/url.hpp"
#include "shared/base64.hpp"
#include "shared/files.hpp"
#include "shared/text.hpp"
#include "update/minisign.hpp"
#include "update/semver.hpp"

namespace brask::update {
namespace {

// Errors from the updater's own checks are never marked as cancelled.
UpdaterError failure(std::string message) { return {false, std::move(message)}; }

// Only the Cancelled kind sets the flag; every other transport error keeps just its message.
UpdaterError from_http(const http::HttpError& error) {
  return {error.kind == http::HttpError::Kind::Cancelled, error.message};
}

// Key and signature both arrive as base64 text, and each is decoded before minisign parses or
// checks it. The first step that fails gives the error, so a bad key is reported before the
// signature is looked at.
std::expected<void, std::string> verify_signature(std::string_view package,
                                                  std::string_view signature_base64,
                                                  std::string_view pubkey_base64) {
  auto key_file = shared::base64_decode(pubkey_base64);
  if (!key_file) return std::unexpected("the updater's public key is not valid base64");
  auto key = minisign::parse_public_key(*key_file);
  if (!key) return std::unexpected(key.error());
  auto signature = shared::base64_decode(signature_base64);
  if (!signature) return std::unexpected("the release's signature is not valid base64");
  return minisign::verify(*key, package, *signature);
}

}  // namespace

std::expected<Updater, UpdaterError> Updater::build(const UpdaterSettings& settings,
                                                    std::string endpoint) {
  auto url = http::parse_absolute_url(endpoint);
  if (!url) return std::unexpected(failure(url.error()));
  // Anything but https is refused before a client is built.
  if (url->scheme != "https") {
    return std::unexpected(failure(
        fmt::format("The updater endpoint must use https, not {}: {}", url->scheme, endpoint)));
  }
  // The client uses the system proxy and https alone. It also takes the certificate authority file
  // named by the endpoints configuration.
  http::HttpClientOptions options;
  options.proxy = http::ProxyMode::System;
  options.protocols = "https";
  options.ca_file = http::endpoints()->ca_file;
  auto client = http::HttpClient::build(std::move(options));
  if (!client) return std::unexpected(failure(client.error()));
  Updater updater;
  updater.settings_ = settings;
  updater.endpoint_ = std::move(endpoint);
  updater.client_ = std::shared_ptr<http::HttpClient>(std::move(*client));
  return updater;
}

std::string Updater::request_url() const {
  std::string url = endpoint_;
  for (auto [name, value] :
       {std::pair<std::string_view, std::string_view>{"target", kUpdaterTarget},
        {"arch", kUpdaterArch},
        {"current_version", settings_.current_version}}) {
    // fmt escapes a brace by doubling it, so this pattern yields "{{name}}".
    shared::replace_all(url, fmt::format("{{{{{}}}}}", name), value);
    shared::replace_all(url, fmt::format("%7B%7B{}%7D%7D", name), value);
    shared::replace_all(url, fmt::format("%7b%7b{}%7d%7d", name), value);
  }
  return url;
}

std::expected<std::optional<Release>, UpdaterError> Updater::check(std::stop_token stop) const {
  // HandBack returns non-2xx replies instead of failing, so 204 and other statuses can be told
  // apart below. The body is capped at kMaxManifestBytes.
  auto response = http::send_for_text(
      http::HttpRequest::get(request_url())
          .with_header("Accept", "application/json")
          .with_stop(std::move(stop)),
      {.status = http::StatusPolicy::HandBack, .cap = kMaxManifestBytes}, *client_);
  if (!response) return std::unexpected(from_http(response.error()));
  // 204 No Content means there is no release for this build: no update and no error.
  if (response->status == 204) return std::nullopt;
  if (!response->is_success()) {
    return std::unexpected(
        failure(fmt::format("Could not fetch a valid release JSON from the remote (status {})",
                            response->status_text())));
  }
  auto json = http::read_json_reply(*response);
  if (!json) {
    return std::unexpected(failure(fmt::format(
        "Could not fetch a valid release JSON from the remote: {}", json.error().message)));
  }
  auto release = parse_release_manifest(*json, kPlatformKey);
  if (!release) return std::unexpected(failure(release.error()));
  auto available = parse_semver(release->version);
  if (!available) return std::unexpected(failure(available.error()));
  auto current = parse_semver(settings_.current_version);
  if (!current) return std::unexpected(failure(current.error()));
  // Only a strictly newer release is offered. Available 1.3.0 against current 1.2.0 gives the
  // release; 1.2.0 against 1.2.0, or anything older, gives none.
  if (*available <= *current) return std::nullopt;
  return std::optional<Release>(std::move(*release));
}

std::expected<std::filesystem::path, UpdaterError> program_to_replace(
    const UpdaterSettings& settings) {
  // A configured executable is used as given, without checking that it exists.
  if (!settings.executable.empty()) return settings.executable;
  std::error_code ec;
  // On Linux the /proc/self/exe link names the running program's file.
  std::filesystem::path target = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    return std::unexpected(
        failure(fmt::format("Cannot find the launcher's program: {}", shared::os_error_text(ec))));
  }
  // After a first install in this session the link names the replaced file with " (deleted)"
  // added; a second install must replace the program again, not write a file of that name.
  constexpr std::string_view kDeleted = " (deleted)";
  // The suffix is dropped only when no file of that exact name exists, so a program whose real
  // name ends with it is kept. For example "/opt/brask/brask (deleted)" becomes
  // "/opt/brask/brask".
  if (const auto& name = target.native();
      name.ends_with(kDeleted) && !std::filesystem::exists(target, ec)) {
    target = name.substr(0, name.size() - kDeleted.size());
  }
  return target;
}

std::expected<std::filesystem::path, UpdaterError> Updater::program() const {
  return program_to_replace(settings_);
}

std::expected<Updater::Package, UpdaterError> Updater::download(
    const Release& release, const ChunkCallback& on_chunk, const std::function<void()>& on_finish,
    std::stop_token stop) const {
  auto url = http::parse_absolute_url(release.url);
  if (!url) return std::unexpected(failure(url.error()));
  // The package URL comes from the manifest and is held to the same https rule as the endpoint.
  if (url->scheme != "https") {
    return std::unexpected(
        failure(fmt::format("The update package must be downloaded over https: {}", release.url)));
  }
  auto target = program();
  if (!target) return std::unexpected(target.error());
  // The temporary file sits in the program's folder with mode 0755, so the committed program is
  // executable.
  auto file = shared::PendingFile::open_beside(*target, static_cast<std::filesystem::perms>(0755));
  if (!file) {
    return std::unexpected(failure(fmt::format("Cannot write beside {}: {}", target->string(),
                                               shared::os_error_text(file.error()))));
  }
  // The sink writes received, failed_status and refused while the request runs; they are read
  // after send returns.
  std::uint64_t received = 0;
  long failed_status = 0;
  std::optional<std::string> refused;
  auto response =
      client_->send(http::HttpRequest::get(release.url)
                        .as_file_download()
                        .with_header("Accept", "application/octet-stream")
                        .with_stop(std::move(stop))
                        .with_sink([&](const http::HttpResponse& head, std::string_view piece) {
                          // A non-2xx head stops the transfer at its first piece. Its status is
                          // kept here because the stopped send may report no status of its own.
                          if (!head.is_success()) {
                            failed_status = head.status;
                            return false;
                          }
                          auto total = head.content_length();
                          received += piece.size();
                          // The limit is checked against both the running total and the announced
                          // Content-Length. With the default 512 MiB, an announced 600 MiB is
                          // refused at the first piece. A reply without a length is refused once
                          // received passes the limit.
                          if (received > settings_.max_package_bytes ||
                              (total && *total > settings_.max_package_bytes)) {
                            refused = fmt::format("The update package is larger than {} bytes",
                                                  settings_.max_package_bytes);
                            return false;
                          }
                          if (auto written = file->write(piece); !written) {
                            refused = fmt::format("Cannot write the update package: {}",
                                                  shared::os_error_text(written.error()));
                            return false;
                          }
                          // on_chunk is called only for pieces already written to the file.
                          on_chunk(piece.size(), total);
                          return true;
                        }));
  // A status of 0 means none was received, as on a connection failure; the transport error is then
  // reported below.
  long status = response ? response->status : failed_status;
  // The order matters. A bad status is reported before the stopped send it caused, and a size or
  // write refusal is likewise reported before the failed send.
  if (status != 0 && (status < 200 || status > 299)) {
    return std::unexpected(failure(
        fmt::format("Download request failed with status: {}", http::http_status_text(status))));
  }
  if (refused) return std::unexpected(failure(*refused));
  if (!response) return std::unexpected(from_http(response.error()));
  on_finish();
  // The whole package is read back from the temporary file under the same cap. The signature is
  // therefore checked over exactly the bytes that install will commit.
  auto package = shared::read_file(file->temp_path(), settings_.max_package_bytes);
  if (!package) {
    return std::unexpected(failure(fmt::format("Cannot read the update package back: {}",
                                               shared::os_error_text(package.error()))));
  }
  auto verified = verify_signature(*package, release.signature, settings_.pubkey);
  if (!verified) {
    return std::unexpected(
        failure(fmt::format("Signature verification failed: {}", verified.error())));
  }
  // Only a package whose signature held leaves this method, carrying the target path found above.
  return Package{std::move(*file), std::move(*target)};
}

std::expected<void, UpdaterError> Updater::install(Package package) const {
  // The path is the one download resolved, so install does not look the program up again.
  auto committed = package.file.commit(package.program);
  if (!committed) {
    return std::unexpected(failure(fmt::format("Cannot replace {}: {}", package.program.string(),
                                               shared::os_error_text(committed.error()))));
  }
  return {};
}

}  // namespace brask::update
