#pragma once

// The two Forge installer bootstrappers, stored in the program (their sources are in
// forge_bootstrappers/, compiled for Java 8 by the build).

#include <string_view>

namespace brask::install {

// For installers with a JSON install profile; a jar without manifest.
inline constexpr std::string_view kModernForgeBootstrapperMain = "app.tarvex.JsonProfileBootstrap";
// For old-style installers; takes the game folder and the id the version is installed as.
inline constexpr std::string_view kLegacyForgeBootstrapperMain = "app.tarvex.Bootstrap";

std::string_view modern_forge_bootstrapper_jar();
std::string_view legacy_forge_bootstrapper_jar();

}  // namespace brask::install
