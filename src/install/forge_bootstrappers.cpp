#include "install/forge_bootstrappers.hpp"

#include <span>

#include "shell/embedded.hpp"

namespace brask::install {

// Written by the build (cmake/embed.cmake).
std::span<const shell::EmbeddedFile> embedded_forge_bootstrappers();

namespace {

// The jars are stored as they are (not compressed): their bytes are the program's own.
std::string_view jar(std::string_view path) {
  const auto* file = shell::find_embedded(embedded_forge_bootstrappers(), path);
  return file ? file->bytes : std::string_view{};
}

}  // namespace

std::string_view modern_forge_bootstrapper_jar() { return jar("/modern-forge-bootstrapper.jar"); }

std::string_view legacy_forge_bootstrapper_jar() { return jar("/legacy-forge-bootstrapper.jar"); }

}  // namespace brask::install
