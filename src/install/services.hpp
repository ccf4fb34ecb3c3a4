#pragma once

// The outside services of installation, each an address that "endpoints.json" may override by
// name, and the one way their replies are fetched and read.

#include <cstddef>
#include <expected>
#include <stop_token>
#include <string>
#include <string_view>

#include "http/endpoints.hpp"
#include "http/reply.hpp"
#include "install/install_error.hpp"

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

// GET `url` through the shared client, reading the body whole up to `kMaxReplyBytes`; a longer
// one fails with "the reply from <url> is larger than 64 MiB". Only the document itself comes
// back (`http::StatusPolicy::Document`): a status outside 2xx or a web page (a network's sign-in
// page answering for every address) fails with its status, the page and the address named,
// before anything reads it or stores it.
std::expected<http::HttpResponse, http::HttpError> get_reply(const std::string& url,
                                                             std::stop_token stop = {});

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
