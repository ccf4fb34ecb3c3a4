#pragma once

#include <set>
#include <span>
#include <string>
#include <vector>

#include "http/catalogue.hpp"
#include "shell/embedded.hpp"
#include "shell/window.hpp"

namespace brask::app {

using shell::WindowConfig;

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of a two-line minisign public-key file
};

// The fixed description of the launcher the shell is built with.
struct AppContext {
  std::string product_name;
  std::string package_name;
  std::string version;
  std::string identifier;
  std::string description;
  WindowConfig window;
  std::span<const shell::EmbeddedFile> assets;  // the page's files, stored in the program
  std::string content_security_policy;
  std::set<std::string> capabilities;
  std::vector<std::string> deep_link_schemes;
  std::vector<std::string> opener_url_patterns;
  UpdaterConfig updater;
};

// The bundle identifier; it keys the single-instance check.
inline constexpr const char* kIdentifier = "app.tarvex.launcher";

// The package name also names the log file.
inline constexpr const char* kPackageName = "brask-launcher";

// Build-time settings of the context.
inline constexpr const char* kUpdateBaseUrl = "https://update.tarvex.app";
inline constexpr const char* kUpdaterPubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQUVCNzcwNDE5RUIxMDk4ClJXU1lFT3NaQkhmck"
    "N0OStqdnBYUU9zcEFKZ3l3NGtySE1uL2RYem56ZzFjQmNDOW5Gejg4c0FyCg==";
inline constexpr const char* kModrinthImageCdn = "https://cdn.modrinth.com";
inline constexpr const char* kCurseForgeImageCdn = "https://media.forgecdn.net";
inline constexpr const char* kSkinTextureHost = "textures.minecraft.net";
inline constexpr const char* kCatalogueMirror = http::kCatalogueMirror;

// The built front end (ui/), stored in the program at build time.
std::span<const shell::EmbeddedFile> page_assets();

AppContext generate_context();

}  // namespace brask::app
