#pragma once

// The game's outside services, faked on 127.0.0.1 for every install, launch and benchmark test:
// the version manifest and version files, client jars, libraries, assets, the Java-runtime
// index with a runtime whose `bin/java` runs the machine's JDK, the Fabric and Quilt metadata,
// the Forge and NeoForge repositories with working installers, and the authentication agent's
// release metadata. One server serves them all, each service below a path prefix of its own,
// from a tree generated when the services start; "endpoints.json" points the launcher at them.
// Every request is logged (`requests()`), and a test may replace or add any file.

#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/json.hpp"
#include "support/fake_http.hpp"

namespace brask::testing {

// What the generated services hold.
namespace fake_game {
// The manifest, newest first: two releases with argument lists and rules, a snapshot, and an
// old release with a single argument text and native libraries. Fabric, Quilt and Forge serve
// `kRelease`, the old-style Forge installer `kOldRelease`, NeoForge `kNewestRelease`.
inline constexpr std::string_view kNewestRelease = "1.21.1";
inline constexpr std::string_view kSnapshot = "24w14a";
inline constexpr std::string_view kRelease = "1.20.1";
inline constexpr std::string_view kOldRelease = "1.7.10";
inline constexpr std::string_view kAssetIndex = "5";  // of the modern versions
inline constexpr std::string_view kOldAssetIndex = "1.7.10";
// The Java component of the modern versions; the old one names none.
inline constexpr std::string_view kJavaComponent = "java-runtime-gamma";
inline constexpr std::string_view kFabricLoader = "0.15.7";
inline constexpr std::string_view kQuiltLoader = "0.26.0";
inline constexpr std::string_view kForge = "47.2.0";  // installer with a JSON install profile
inline constexpr std::string_view kLegacyForge = "10.13.4.1614-1.7.10";  // old-style installer
inline constexpr std::string_view kNeoforge = "21.1.77";
inline constexpr std::string_view kRuntimeIndexPath =
    "/v1/products/java-runtime/2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json";
}  // namespace fake_game

// The services by endpoint name, each with its path prefix on the server.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kFakeGameServices = {
    {{"version_meta", "/meta"},
     {"game_files", "/files"},
     {"assets", "/assets"},
     {"libraries", "/libraries"},
     {"java_runtime_meta", "/java"},
     {"fabric_meta", "/fabric"},
     {"quilt_meta", "/quilt"},
     {"forge_maven", "/forge"},
     {"neoforge_maven", "/neoforge"},
     {"authlib_injector", "/authlib"}}};

struct FakeGameOptions {
  // Objects of the asset indexes (besides one icon), each `asset_object_size` bytes.
  std::size_t asset_objects = 3000;
  std::size_t asset_object_size = 200;
  // Libraries the modern versions name before their own, each a jar of about this many bytes.
  std::size_t extra_libraries = 0;
  std::size_t extra_library_size = 64 << 10;
  bool tls = false;
};

// How a fake mod-loader installer behaves.
struct FakeInstallerBehaviour {
  bool result = true;           // Forge: what the install action reports
  bool success_line = true;     // NeoForge: whether it prints its success line
  int exit_code = 0;            // NeoForge's; Forge: the Java runtime's once its caller returns
  bool invalid_utf8 = false;    // prints one output line that is not UTF-8
  std::size_t noise_bytes = 0;  // prints about this much output, half of it on one line
  bool hang = false;            // prints "Hanging" and never ends
};

class FakeGameServices {
 public:
  explicit FakeGameServices(FakeGameOptions options = {});
  ~FakeGameServices();
  FakeGameServices(const FakeGameServices&) = delete;
  FakeGameServices& operator=(const FakeGameServices&) = delete;

  // The server: its request log, and scripts that take precedence over the tree.
  FakeHttp& http();
  std::string base_url() const;
  // A service's address by endpoint name, and an address below it.
  std::string endpoint(std::string_view name) const;
  std::string url(std::string_view name, std::string_view path) const;

  // {"version_meta": <address>, ...}, with "ca_file" under TLS.
  Json endpoints_json() const;
  // Writes "endpoints.json" (and under TLS the certificate authority beside it) into
  // `data_root`, creating it; returns the file.
  std::filesystem::path write_endpoints(const std::filesystem::path& data_root) const;
  // Points this process's services at the fake ones through a file written into `dir`.
  void use_in_process(const std::filesystem::path& dir) const;

  // A served file by its path on the server.
  std::optional<std::string> file(std::string_view path) const;
  // Serves `bytes` at `path` (a file there is replaced).
  void put(std::string path, std::string bytes,
           std::string content_type = "application/octet-stream");
  // Serves `bytes` at `path` and their SHA-1 at `path` + ".sha1", as a Maven repository does.
  void put_with_sha1(std::string path, std::string bytes);
  void remove(std::string_view path);

  // Installer jars of a given behaviour, for tests that serve them instead of the generated
  // ones (with `put_with_sha1` at the paths on the server below). Libraries their version files
  // name are served from then on.
  std::string forge_installer(std::string_view game, std::string_view forge,
                              const FakeInstallerBehaviour& behaviour = {});
  std::string legacy_forge_installer(std::string_view game, std::string_view forge,
                                     const FakeInstallerBehaviour& behaviour = {});
  std::string neoforge_installer(std::string_view neoforge, std::string_view game,
                                 const FakeInstallerBehaviour& behaviour = {});
  static std::string forge_installer_path(std::string_view game, std::string_view forge);
  static std::string neoforge_installer_path(std::string_view neoforge);

  std::vector<FakeRequest> requests() const;
  std::vector<FakeRequest> requests_to(std::string_view path) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brask::testing
