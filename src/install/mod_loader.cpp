/*
 * Dispatches a mod-loader install on the instance runtime's loader type. Fabric and Quilt get the
 * game and loader versions and the data root; Forge also gets the Java path, the progress and the
 * places; NeoForge gets only the loader version, with no game version.
 */
#include "install/mod_loader.hpp"

#include "install/fabric.hpp"
#include "install/forge.hpp"
#include "install/neoforge.hpp"

namespace brask::install {

std::expected<void, InstallError> install_mod_loader(const instance::InstanceRuntime& runtime,
                                                     const std::filesystem::path& java,
                                                     InstallProgress& progress,
                                                     const LoaderPlaces& places,
                                                     std::stop_token stop) {
  // Checked before the switch, so a runtime missing either field fails before any request.
  if (!runtime.mod_loader_type || !runtime.mod_loader_version) {
    return std::unexpected(InstallError::of(InstallError::Kind::InstanceBroken));
  }
  const std::string& game = runtime.minecraft;
  const std::string& loader = *runtime.mod_loader_version;
  switch (*runtime.mod_loader_type) {
    case instance::ModLoaderType::Fabric:
      return install_fabric(game, loader, places.data_root, std::move(stop));
    case instance::ModLoaderType::Quilt:
      return install_quilt(game, loader, places.data_root, std::move(stop));
    case instance::ModLoaderType::Forge:
      return install_forge(game, loader, java, progress, places, std::move(stop));
    case instance::ModLoaderType::Neoforge:
      return install_neoforge(loader, java, progress, places, std::move(stop));
    // kCount names no loader and falls through to the same InstanceBroken as any value outside the
    // enum.
    case instance::ModLoaderType::kCount:
      break;
  }
  return std::unexpected(InstallError::of(InstallError::Kind::InstanceBroken));
}

}  // namespace brask::install
