#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace brask::http {

// The optional "endpoints.json" of the data root: local mirrors and tests point any outside
// service somewhere else by name, and may name a certificate authority file to trust besides
// the system's. Every other key is an endpoint name with its address:
//   {"ca_file": "/path/ca.pem", "update": "https://127.0.0.1:8443", ...}
struct Endpoints {
  std::map<std::string, std::string, std::less<>> addresses;
  // Relative paths are taken from the folder holding the file.
  std::optional<std::filesystem::path> ca_file;

  // The address named `name`, or `fallback` (the component's built-in setting).
  std::string endpoint(std::string_view name, std::string_view fallback) const;
};

inline constexpr std::string_view kEndpointsFileName = "endpoints.json";

// Reads an endpoints file. A missing file gives no overrides; an unreadable or malformed one
// fails with a text naming the file and the fault.
std::expected<Endpoints, std::string> load_endpoints(const std::filesystem::path& file);

// The same on the file's text; `file` names it in the texts and places a relative `ca_file`.
std::expected<Endpoints, std::string> parse_endpoints(std::string_view text,
                                                      const std::filesystem::path& file);

// Where the process-wide overrides come from; start-up names "<data root>/endpoints.json" once
// the data root is known. Setting it again drops what was read before.
void set_endpoints_file(std::filesystem::path file);

// The process-wide overrides, read on first use after the file was named. A malformed file is
// reported once at Warn (target "shared") and ignored: the launcher then uses its built-in
// addresses, and the file is left as it is for the user to fix.
std::shared_ptr<const Endpoints> endpoints();

// Shorthand for endpoints()->endpoint(name, fallback).
std::string endpoint(std::string_view name, std::string_view fallback);

// An outside service: its name in "endpoints.json" and its built-in address.
struct Service {
  std::string_view name;
  std::string_view address;
};

// The service's address (as overridden, without a trailing "/") followed by `path`.
std::string service_url(const Service& service, std::string_view path);

}  // namespace brask::http
