#pragma once

#include <set>
#include <string>
#include <vector>

namespace brask::app {

struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";
  std::string title = "Brask Launcher";
  int width = 840;
  int height = 532;
  int min_width = 840;
  int min_height = 532;
  bool center = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool visible = true;
  bool focus = true;
  bool decorations = false;  // the page draws its own title bar
  bool transparent = true;
  bool shadow = false;
  bool drag_drop_enabled = true;
  bool zoom_hotkeys_enabled = false;
};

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
  std::string content_security_policy;
  std::set<std::string> capabilities;
  std::vector<std::string> deep_link_schemes;
  std::vector<std::string> opener_url_patterns;
  UpdaterConfig updater;
};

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
inline constexpr const char* kCatalogueMirror = "https://mirror.tarvex.app";

AppContext generate_context();

}  // namespace brask::app
