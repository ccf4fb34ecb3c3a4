/*
 * Keeps process-wide endpoint overrides read from a JSON object of string values.
 * set_endpoints_file names the file and drops the cached copy; endpoints() reads it lazily under
 * the registry mutex and hands out a shared snapshot that callers keep even after a reload.
 * endpoint and service_url look a name up and fall back to the built-in address.
 */
#include "http/endpoints.hpp"

#include <fmt/format.h>

#include <mutex>

#include "http/log_targets.hpp"
#include "log/log.hpp"
#include "shared/files.hpp"
#include "shared/json.hpp"

namespace brask::http {
namespace {

struct Registry {
  std::mutex mutex;
  std::optional<std::filesystem::path> file;
  std::shared_ptr<const Endpoints> loaded;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

std::string Endpoints::endpoint(std::string_view name, std::string_view fallback) const {
  auto it = addresses.find(name);
  return it == addresses.end() ? std::string(fallback) : it->second;
}

// A missing file means no overrides; any other read failure carries the path and the OS reason.
std::expected<Endpoints, std::string> load_endpoints(const std::filesystem::path& file) {
  auto text = shared::read_file(file, shared::kSettingsFileCap);
  if (!text) {
    if (text.error() == std::errc::no_such_file_or_directory) return Endpoints{};
    return std::unexpected(
        fmt::format("{}: {}", file.string(), shared::os_error_text(text.error())));
  }
  return parse_endpoints(*text, file);
}

std::expected<Endpoints, std::string> parse_endpoints(std::string_view text,
                                                      const std::filesystem::path& file) {
  Endpoints out;
  Json json = Json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    return std::unexpected(fmt::format("{}: not a JSON object", file.string()));
  }
  for (const auto& [key, value] : json.items()) {
    if (!value.is_string()) {
      return std::unexpected(
          fmt::format("{}: the value of \"{}\" is not a string", file.string(), key));
    }
    const auto& text_value = value.get_ref<const std::string&>();
    // ca_file is the only key that is not an address; a relative path is resolved against the
    // settings file's folder, so "certs/ca.pem" beside "dir/endpoints.json" becomes
    // "dir/certs/ca.pem".
    if (key == "ca_file") {
      std::filesystem::path ca(text_value);
      ca = ca.is_absolute() ? ca : file.parent_path() / ca;
      // curl would open a pipe in its place and wait for a writer on every request.
      std::error_code ec;
      if (!std::filesystem::is_regular_file(ca, ec)) {
        return std::unexpected(
            fmt::format("{}: the ca_file {} is not a regular file", file.string(), ca.string()));
      }
      out.ca_file = std::move(ca);
    } else {
      out.addresses.emplace(key, text_value);
    }
  }
  return out;
}

void set_endpoints_file(std::filesystem::path file) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.file = std::move(file);
  r.loaded.reset();
}

std::shared_ptr<const Endpoints> endpoints() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (r.loaded) return r.loaded;
  // With no file set, each call gets a fresh empty set that is not cached.
  if (!r.file) return std::make_shared<const Endpoints>();
  auto read = load_endpoints(*r.file);
  // A bad file is logged and cached as empty, so it is not re-read or re-reported until
  // set_endpoints_file is called again.
  if (!read) {
    log::warn(log_targets::kShared, "Ignoring the endpoint overrides: {}", read.error());
    r.loaded = std::make_shared<const Endpoints>();
  } else {
    r.loaded = std::make_shared<const Endpoints>(std::move(*read));
  }
  return r.loaded;
}

std::string endpoint(std::string_view name, std::string_view fallback) {
  return endpoints()->endpoint(name, fallback);
}

std::string service_url(const Service& service, std::string_view path) {
  std::string address = endpoint(service.name, service.address);
  while (address.ends_with('/')) address.pop_back();
  return address + std::string(path);
}

}  // namespace brask::http
