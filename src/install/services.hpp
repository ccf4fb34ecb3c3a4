#pragma once

// The outside services of installation, each an address that "endpoints.json" may override by
// name, and the one way their replies are fetched and read.

#include <chrono>
#include <cstddef>
#include <expected>
#include <stop_token>
#include <string>
#include <string_view>

#include "download/batch.hpp"
#include "http/endpoints.hpp"
#include "http/http_client.hpp"
#include "http/reply.hpp"
#include "install/install_error.hpp"
#include "shared/retry.hpp"

namespace brask::install {

using http::Service;
using http::service_url;

// The game's version manifest and version files.
inline constexpr Service kVersionMeta{"version_meta", "https://piston-meta.mojang.com"};
// The game's client jars.
inline constexpr Service kGameFiles{"game_files", "https://piston-data.mojang.com"};
// The index of the game's Java runtimes and their file manifests.
inline constexpr Service kJavaRuntimeMeta{"java_runtime_meta", "https://piston-meta.mojang.com"};
inline constexpr Service kFabricMeta{"fabric_meta", "https://meta.fabricmc.net"};
inline constexpr Service kQuiltMeta{"quilt_meta", "https://meta.quiltmc.org"};
inline constexpr Service kForgeMaven{"forge_maven", "https://maven.minecraftforge.net"};
// The NeoForge repository and the version listing it serves below "/api/maven".
inline constexpr Service kNeoforgeMaven{"neoforge_maven", "https://maven.neoforged.net"};
// Release metadata of the authentication agent that servers of the Yggdrasil protocol need.
inline constexpr Service kAuthlibInjector{"authlib_injector", "https://authlib-injector.yushi.moe"};

// A reply read whole is held in memory: one larger than this fails instead.
inline constexpr std::size_t kMaxReplyBytes = std::size_t{64} << 20;

// How a document is asked again after a passing fault: spaced as the files are
// (`download::kFileRetries`), so that a service briefly down or busy does not end an install
// whose files it would wait out.
inline constexpr shared::RetryPolicy kDocumentRetries = download::kFileRetries;

// Whether a request for a document that failed may succeed when it is asked again: no whole
// reply came (a refused or reset connection, a body cut short, a timeout), or the status of a
// busy or briefly broken service (408, 429, 5xx but 511). A web page, a 404 or any other
// status, a body past its cap and a stop are final.
bool is_passing_fault(const http::HttpError& error);

// GET `url` as a document (`http::StatusPolicy::Document`) whose body is kept up to `cap`: a
// status outside 2xx fails with its status, a web page with a success status or 511 (a
// network's sign-in page answering for every address) as one, before anything reads it. A
// passing fault is asked again as `retries` spaces it, a server's `Retry-After` honoured up to
// its bound; each failure asked again is logged as a Warn. Every attempt and pause ends
// `within` of the first, so a service that never answers costs one request's time, whoever
// waits for the document (an install, the page's version lists). A stop ends a pause at once
// (the client's `Cancelled`).
std::expected<http::HttpResponse, http::HttpError> get_document(
    const std::string& url, std::size_t cap, std::stop_token stop,
    const shared::RetryPolicy& retries = kDocumentRetries,
    std::chrono::milliseconds within = http::kRequestDeadline);

// `get_document` up to `kMaxReplyBytes`; a longer reply fails with "the reply from <url> is
// larger than 64 MiB".
std::expected<http::HttpResponse, http::HttpError> get_reply(
    const std::string& url, std::stop_token stop = {},
    const shared::RetryPolicy& retries = kDocumentRetries);

// A reply read as the record T. A failed request, and a body that is not T, fail with `Network`
// and the HTTP client's text.
template <class T>
std::expected<T, InstallError> read_reply(
    const std::expected<http::HttpResponse, http::HttpError>& reply) {
  if (!reply) return std::unexpected(InstallError::network(reply.error().message));
  auto value = http::read_record_reply<T>(*reply);
  if (!value) return std::unexpected(InstallError::network(value.error().message));
  return std::move(*value);
}

// GET `url` and read the reply as T.
template <class T>
std::expected<T, InstallError> fetch_record(const std::string& url, std::stop_token stop = {}) {
  return read_reply<T>(get_reply(url, std::move(stop)));
}

}  // namespace brask::install
