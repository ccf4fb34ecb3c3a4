#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "http/http_client.hpp"
#include "shared/files.hpp"
#include "update/manifest.hpp"

namespace brask::update {

// The names the updater gives this build in an endpoint's placeholders.
inline constexpr std::string_view kUpdaterTarget = "linux";
inline constexpr std::string_view kUpdaterArch = "x86_64";

// The updater's part of the application context.
struct UpdaterSettings {
  // The built-in base of the update service (overridden by BRASK_UPDATE_BASE_URL, or by the
  // endpoint "update" of endpoints.json).
  std::string base_url;
  // Base64 of a two-line minisign public-key file.
  std::string pubkey;
  // The running launcher's version, compared with the release's.
  std::string current_version;
  // The program an install replaces; empty for the running one.
  std::filesystem::path executable;
  // A larger package is refused as it arrives.
  std::uint64_t max_package_bytes = 512ull << 20;
};

struct UpdaterError {
  bool cancelled = false;  // the stop token ended a request
  std::string message;
};

// The launcher's self-updater: reads the release manifest of one https endpoint, downloads the
// package, checks its minisign signature and replaces the launcher's program with it. Its
// requests use a client of their own: https only (redirects too), the system's proxy whatever
// the settings say, and the certificate authority of endpoints.json besides the system's.
class Updater {
 public:
  // Refuses an endpoint that is not https.
  static std::expected<Updater, UpdaterError> build(const UpdaterSettings& settings,
                                                    std::string endpoint);

  // The endpoint with its placeholders ({{target}}, {{arch}}, {{current_version}}, also
  // percent-encoded) filled in.
  std::string request_url() const;

  // No update when the service answers 204 No Content or its release is not newer than the
  // running version.
  std::expected<std::optional<Release>, UpdaterError> check(std::stop_token stop) const;

  // A downloaded package whose signature held, in a temporary file beside the program it is to
  // replace (removed unless installed).
  struct Package {
    shared::PendingFile file;
    std::filesystem::path program;
  };

  // Fetches the package into a temporary file beside the launcher's program, calling `on_chunk`
  // per received piece (its length and the announced size) and `on_finish` once the body has
  // ended; then checks the signature. A package larger than the settings allow is refused as
  // it arrives.
  using ChunkCallback = std::function<void(size_t length, std::optional<std::uint64_t> total)>;
  std::expected<Package, UpdaterError> download(const Release& release,
                                                const ChunkCallback& on_chunk,
                                                const std::function<void()>& on_finish,
                                                std::stop_token stop) const;

  // Replaces the launcher's program with the package: flushed and renamed over it, executable.
  // The running process goes on; the next start runs the update.
  std::expected<void, UpdaterError> install(Package package) const;

  // The release manifest is small; a longer reply is refused as it arrives.
  static constexpr size_t kMaxManifestBytes = 1 << 20;

 private:
  // The program an install replaces.
  std::expected<std::filesystem::path, UpdaterError> program() const;

  UpdaterSettings settings_;
  std::string endpoint_;
  std::shared_ptr<http::HttpClient> client_;
};

// The program an install replaces: the settings' `executable`, else the running program's file.
std::expected<std::filesystem::path, UpdaterError> program_to_replace(
    const UpdaterSettings& settings);

}  // namespace brask::update
