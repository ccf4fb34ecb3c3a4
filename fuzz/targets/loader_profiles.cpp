// What the mod-loader installs read before anything is written: a Fabric or Quilt profile from
// the loader's metadata service, stored under its own id, and the `version.json` inside a Forge
// installer jar, whose libraries are fetched before the installer runs. Every file either would
// write must stay in its folder: the profile in `versions`, the libraries in `libraries`.
//
// Parser sources (for the coverage figure): src/install/fabric.cpp
//   src/install/forge_prefetch.cpp src/version/libraries.cpp

#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "fuzz_target.hpp"
#include "install/fabric.hpp"
#include "install/forge.hpp"
#include "install/game_files.hpp"
#include "shared/paths.hpp"
#include "shared/zip_archive.hpp"
#include "support/jar_builder.hpp"
#include "version/libraries.hpp"

namespace brask::fuzz::loader_profiles_target {

using namespace brask::install;

// A data root that is never created: nothing is written, and paths are compared as they stand.
const std::filesystem::path kDataRoot = "/nonexistent/brask-fuzz/data";

[[noreturn]] void escapes(const std::filesystem::path& file) {
  std::fprintf(stderr, "a file would be written outside its folder: %s\n", file.c_str());
  std::abort();
}

void check_library_files(std::span<const brask::version::ResolvedLibrary> libraries) {
  auto dirs = game_directories(kDataRoot);
  auto tasks = library_download_tasks(dirs, libraries);
  if (!tasks) return;
  for (const auto& task : *tasks) {
    if (!brask::shared::is_within(dirs.libraries, task.file)) escapes(task.file);
  }
}

void loader_profile(std::string_view body) {
  auto profile = brask::version::deserialize_version(body);
  if (!profile) return;
  auto file = loader_profile_path(*profile, kDataRoot);
  if (!file) return;
  if (!brask::shared::is_within(game_directories(kDataRoot).versions, *file)) escapes(*file);
  if (!profile->libraries) return;
  auto libraries = brask::version::resolve_libraries(*profile->libraries, game_resolve_options());
  if (libraries) check_library_files(*libraries);
}

void forge_installer(std::string_view bytes) {
  auto archive = brask::shared::ZipArchive::open_bytes(std::string(bytes));
  if (!archive) return;
  check_library_files(forge_prefetch_libraries(*archive));
}

// The input: a byte choosing the profile's JSON, the installer jar, or the installer's
// `version.json` (put in a jar by the target, so that mutations of it pass the entry's
// checksum), then its bytes.
int test_one_input(const std::uint8_t* data, std::size_t size) {
  brask::fuzz::InputParts input(brask::fuzz::as_text(data, size));
  switch (input.choice() % 3) {
    case 0:
      loader_profile(input.rest());
      break;
    case 1:
      forge_installer(input.rest());
      break;
    default:
      forge_installer(
          brask::testing::JarBuilder()
              .add("version.json", std::string(input.rest()), brask::testing::ZipMethod::Stored)
              .bytes());
      break;
  }
  return 0;
}

}  // namespace brask::fuzz::loader_profiles_target

BRASK_FUZZ_TARGET(loader_profiles);
