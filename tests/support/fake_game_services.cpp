/*
 * Serves the fake game services from one in-memory tree of files. The constructor fills the tree
 * through the fake_tree builders and sends every method and path to Impl::serve. Serve answers GET
 * and HEAD from the tree, an empty JSON array for loader lists of unknown game versions, and 404
 * for anything else. Tests read, replace or remove tree files and build installers through the
 * public methods; those that touch the files hold the same mutex serve holds, so a lookup never
 * meets the map mid-change.
 */
#include "support/fake_game_services.hpp"

#include <fmt/format.h>

#include <mutex>

#include "http/endpoints.hpp"
#include "support/fake_game_tree.hpp"
#include "support/temp_dir.hpp"

namespace brask::testing {
namespace {

// A bare file name: write_endpoints puts the certificate authority under this name beside
// "endpoints.json", and endpoints_json names the same file.
constexpr std::string_view kServicesCaFile = "fake-services-ca.pem";

// The loader lists of a game version the services do not know are empty, as the real services
// answer them.
bool is_loader_list(std::string_view path) {
  // A loader list is the prefix plus exactly one further segment:
  // "/fabric/v2/versions/loader/1.99" matches, while the bare prefix or ".../loader/1.20.1/0.15.7"
  // does not.
  for (std::string_view list : {"/fabric/v2/versions/loader/", "/quilt/v3/versions/loader/"}) {
    if (path.starts_with(list) && path.size() > list.size() &&
        path.find('/', list.size()) == std::string_view::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace

struct FakeGameServices::Impl {
  explicit Impl(const FakeGameOptions& o) : options(o), http(FakeHttp::Options{.tls = o.tls}) {}

  FakeReply serve(const FakeRequest& request) const {
    // Other methods are refused before the lock is taken.
    if (request.method != "GET" && request.method != "HEAD") {
      return FakeReply::text("method not allowed", 405);
    }
    // serve is const, so the mutex is mutable.
    std::lock_guard lock(mutex);
    auto found = tree.files.find(request.path);
    if (found != tree.files.end()) {
      FakeReply reply;
      reply.body = found->second.bytes;
      reply.content_type = found->second.content_type;
      return reply;
    }
    // Tree files are checked first, so a list the tree holds at such a path is served instead of
    // the empty array.
    if (is_loader_list(request.path)) return FakeReply::json(Json::array());
    return FakeReply::text("not found", 404);
  }

  FakeGameOptions options;
  FakeHttp http;
  mutable std::mutex mutex;
  fake_tree::Tree tree;
};

FakeGameServices::FakeGameServices(FakeGameOptions options)
    : impl_(std::make_unique<Impl>(options)) {
  auto& tree = impl_->tree;
  // Set before the builders run, so the tree knows this server's base address.
  tree.base = impl_->http.base_url();
  fake_tree::add_game(tree, options);
  fake_tree::add_java_runtime(tree);
  fake_tree::add_authlib_injector(tree);
  fake_tree::add_fabric_and_quilt(tree);
  fake_tree::add_forge_and_neoforge(tree);
  // A catch-all route; the raw Impl pointer stays valid because Impl lives on the heap for as long
  // as impl_ owns it.
  impl_->http.on("*", "*", [impl = impl_.get()](const FakeRequest& r) { return impl->serve(r); });
}

FakeGameServices::~FakeGameServices() = default;

FakeHttp& FakeGameServices::http() { return impl_->http; }

std::string FakeGameServices::base_url() const { return impl_->http.base_url(); }

std::string FakeGameServices::endpoint(std::string_view name) const {
  return impl_->tree.url(name, "");
}

std::string FakeGameServices::url(std::string_view name, std::string_view path) const {
  return impl_->tree.url(name, path);
}

Json FakeGameServices::endpoints_json() const {
  Json out = Json::object();
  // Added only under TLS, matching the file that write_endpoints writes.
  if (impl_->options.tls) out["ca_file"] = kServicesCaFile;
  for (const auto& [name, prefix] : kFakeGameServices) out[std::string(name)] = endpoint(name);
  return out;
}

std::filesystem::path FakeGameServices::write_endpoints(
    const std::filesystem::path& data_root) const {
  std::filesystem::create_directories(data_root);
  // The certificate authority is written before the endpoints file that names it.
  if (impl_->options.tls) impl_->http.write_ca_file(data_root / kServicesCaFile);
  auto file = data_root / std::string(http::kEndpointsFileName);
  write_text(file, endpoints_json().dump(2));
  return file;
}

void FakeGameServices::use_in_process(const std::filesystem::path& dir) const {
  http::set_endpoints_file(write_endpoints(dir));
}

std::optional<std::string> FakeGameServices::file(std::string_view path) const {
  std::lock_guard lock(impl_->mutex);
  auto found = impl_->tree.files.find(path);
  if (found == impl_->tree.files.end()) return std::nullopt;
  return found->second.bytes;
}

void FakeGameServices::put(std::string path, std::string bytes, std::string content_type) {
  std::lock_guard lock(impl_->mutex);
  // Assignment replaces any file already at the path, its content type included.
  impl_->tree.files[std::move(path)] = {std::move(bytes), std::move(content_type)};
}

void FakeGameServices::put_with_sha1(std::string path, std::string bytes) {
  std::string digest = fake_tree::sha1_hex(bytes);
  // The digest file is put before the jar; each put takes the lock on its own.
  put(path + ".sha1", std::move(digest), "text/plain");
  put(std::move(path), std::move(bytes), "application/java-archive");
}

void FakeGameServices::remove(std::string_view path) {
  std::lock_guard lock(impl_->mutex);
  auto found = impl_->tree.files.find(path);
  // Removing a path that holds no file does nothing.
  if (found != impl_->tree.files.end()) impl_->tree.files.erase(found);
}

std::string FakeGameServices::forge_installer(std::string_view game, std::string_view forge,
                                              const FakeInstallerBehaviour& behaviour) {
  std::lock_guard lock(impl_->mutex);
  // Held because the builder adds the libraries that the installer's version files name to the
  // tree.
  return fake_tree::forge_installer(impl_->tree, game, forge, behaviour);
}

std::string FakeGameServices::legacy_forge_installer(std::string_view game, std::string_view forge,
                                                     const FakeInstallerBehaviour& behaviour) {
  std::lock_guard lock(impl_->mutex);
  return fake_tree::legacy_forge_installer(impl_->tree, game, forge, behaviour);
}

std::string FakeGameServices::neoforge_installer(std::string_view neoforge, std::string_view game,
                                                 const FakeInstallerBehaviour& behaviour) {
  std::lock_guard lock(impl_->mutex);
  return fake_tree::neoforge_installer(impl_->tree, neoforge, game, behaviour);
}

std::string FakeGameServices::forge_installer_path(std::string_view game, std::string_view forge) {
  // Game "1.20.1" and Forge "47.2.0" give
  // "/forge/net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar".
  return fmt::format("/forge/net/minecraftforge/forge/{0}-{1}/forge-{0}-{1}-installer.jar", game,
                     forge);
}

std::string FakeGameServices::neoforge_installer_path(std::string_view neoforge) {
  return fmt::format("/neoforge/releases/net/neoforged/neoforge/{0}/neoforge-{0}-installer.jar",
                     neoforge);
}

std::vector<FakeRequest> FakeGameServices::requests() const { return impl_->http.requests(); }

std::vector<FakeRequest> FakeGameServices::requests_to(std::string_view path) const {
  return impl_->http.requests_to(path);
}

}  // namespace brask::testing
