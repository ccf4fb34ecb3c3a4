#pragma once

// The TOML descriptor of current Forge and NeoForge mods ("META-INF/mods.toml",
// "META-INF/neoforge.mods.toml").

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/content_error.hpp"
#include "shared/toml.hpp"

namespace brask::content {

// One table of the `mods` array of tables.
struct ForgeModTomlMod {
  std::optional<std::string> mod_id;
  std::optional<std::string> version;
  std::optional<std::string> display_name;
  std::optional<std::string> description;
  std::optional<std::string> logo_file;
  std::optional<std::string> credits;
  std::optional<std::string> authors;
  std::optional<std::string> license;
  std::optional<std::string> display_url;
};

struct ModsToml {
  std::optional<std::string> mod_loader;
  std::optional<std::string> loader_version;
  std::optional<std::string> license;
  std::optional<std::string> logo_file;
  std::optional<std::string> credits;
  std::optional<std::string> authors;
  std::optional<std::string> display_url;
  std::optional<std::string> issue_tracker_url;
  // By mod id, the list of dependency tables; read only where a mod's entry looks.
  std::optional<shared::toml::Table> dependencies;
  std::optional<std::vector<ForgeModTomlMod>> mods;
};

// The document after its leading U+FEFF characters, read as TOML 1.1. A syntax error, or a key
// read here holding a value of another type, fails with `ModParseFailed` "mods.toml: " followed by
// the TOML reader's text (for either file name).
std::expected<ModsToml, ContentError> parse_mods_toml(std::string_view text);

}  // namespace brask::content
