#include "update/updater.hpp"

#include <fmt/format.h>

#include "http/endpoints.hpp"
#include "http/url.hpp"
#include "shared/base64.hpp"
#include "shared/files.hpp"
#include "shared/text.hpp"
#include "update/minisign.hpp"
#include "update/semver.hpp"

namespace brask::update {
namespace {

UpdaterError failure(std::string message) { return {false, std::move(message)}; }

UpdaterError from_http(const http::HttpError& error) {
  return {error.kind == http::HttpError::Kind::Cancelled, error.message};
}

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
  if (url->scheme != "https") {
    return std::unexpected(failure(
        fmt::format("The updater endpoint must use https, not {}: {}", url->scheme, endpoint)));
  }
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
    shared::replace_all(url, fmt::format("{{{{{}}}}}", name), value);
    shared::replace_all(url, fmt::format("%7B%7B{}%7D%7D", name), value);
    shared::replace_all(url, fmt::format("%7b%7b{}%7d%7d", name), value);
  }
  return url;
}

std::expected<std::optional<Release>, UpdaterError> Updater::check(std::stop_token stop) const {
  auto response = client_->send(http::HttpRequest::get(request_url())
                                    .with_header("Accept", "application/json")
                                    .with_stop(std::move(stop)));
  if (!response) return std::unexpected(from_http(response.error()));
  if (response->status == 204) return std::nullopt;
  if (!response->is_success()) {
    return std::unexpected(
        failure(fmt::format("Could not fetch a valid release JSON from the remote (status {})",
                            response->status_text())));
  }
  auto json = response->json();
  if (!json) {
    return std::unexpected(failure(
        fmt::format("Could not fetch a valid release JSON from the remote: {}", json.error())));
  }
  auto release = parse_release_manifest(*json, kPlatformKey);
  if (!release) return std::unexpected(failure(release.error()));
  auto available = parse_semver(release->version);
  if (!available) return std::unexpected(failure(available.error()));
  auto current = parse_semver(settings_.current_version);
  if (!current) return std::unexpected(failure(current.error()));
  if (*available <= *current) return std::nullopt;
  return std::optional<Release>(std::move(*release));
}

std::expected<std::string, UpdaterError> Updater::download(const Release& release,
                                                           const ChunkCallback& on_chunk,
                                                           const std::function<void()>& on_finish,
                                                           std::stop_token stop) const {
  auto url = http::parse_absolute_url(release.url);
  if (!url) return std::unexpected(failure(url.error()));
  if (url->scheme != "https") {
    return std::unexpected(
        failure(fmt::format("The update package must be downloaded over https: {}", release.url)));
  }
  std::string package;
  long failed_status = 0;
  auto response =
      client_->send(http::HttpRequest::get(release.url)
                        .with_header("Accept", "application/octet-stream")
                        .with_stop(std::move(stop))
                        .with_sink([&](const http::HttpResponse& head, std::string_view piece) {
                          if (!head.is_success()) {
                            failed_status = head.status;
                            return false;
                          }
                          on_chunk(piece.size(), head.content_length());
                          package.append(piece);
                          return true;
                        }));
  long status = response ? response->status : failed_status;
  if (status != 0 && (status < 200 || status > 299)) {
    return std::unexpected(failure(
        fmt::format("Download request failed with status: {}", http::http_status_text(status))));
  }
  if (!response) return std::unexpected(from_http(response.error()));
  on_finish();
  auto verified = verify_signature(package, release.signature, settings_.pubkey);
  if (!verified) {
    return std::unexpected(
        failure(fmt::format("Signature verification failed: {}", verified.error())));
  }
  return package;
}

std::expected<void, UpdaterError> Updater::install(std::string_view package) const {
  std::filesystem::path target = settings_.executable;
  if (target.empty()) {
    std::error_code ec;
    target = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
      return std::unexpected(failure(
          fmt::format("Cannot find the launcher's program: {}", shared::os_error_text(ec))));
    }
    // After a first install in this session the link names the replaced file with " (deleted)"
    // added; a second install must replace the program again, not write a file of that name.
    constexpr std::string_view kDeleted = " (deleted)";
    if (const auto& name = target.native();
        name.ends_with(kDeleted) && !std::filesystem::exists(target, ec)) {
      target = name.substr(0, name.size() - kDeleted.size());
    }
  }
  auto written = shared::atomic_write(target, package, static_cast<std::filesystem::perms>(0755));
  if (!written) {
    return std::unexpected(failure(fmt::format("Cannot replace {}: {}", target.string(),
                                               shared::os_error_text(written.error()))));
  }
  return {};
}

}  // namespace brask::update
