/*
 * Builds the vanilla game's download batch. It finds the requested version in the version
 * manifest, fetches and resolves its version file, and stores that file. It then gathers the
 * client jar, library and asset tasks and writes the logging configuration. Steps run in order and
 * the first failure returns, so a version file already stored remains on disk when a later step
 * fails.
 */
#include "install/vanilla.hpp"

#include <system_error>

#include "install/services.hpp"
#include "install/version_manifest.hpp"
#include "shared/files.hpp"
#include "shared/utf8.hpp"
#include "version/version.hpp"

namespace brask::install {
namespace {

namespace fs = std::filesystem;

// Stores the version file as the service sent it, so that it reads back byte for byte.
std::expected<void, InstallError> store_version_file(const GameDirs& dirs, const std::string& id,
                                                     std::string_view text) {
  // version_json_path gives nothing for an id it cannot place, and that case is reported as a bad
  // version JSON resolve failure.
  auto file = version_json_path(dirs.versions, id);
  if (!file) {
    return std::unexpected(InstallError::resolve_failed(version::VersionError::bad_version_json()));
  }
  std::error_code ec;
  // create_directories also succeeds when the folder already exists, so reinstalling a version is
  // fine.
  fs::create_directories(file->parent_path(), ec);
  if (ec) return std::unexpected(InstallError::io(ec, file->parent_path()));
  if (auto written = shared::atomic_write(*file, text); !written) {
    return std::unexpected(InstallError::io(written.error(), *file));
  }
  return {};
}

}  // namespace

std::expected<std::vector<download::DownloadTask>, InstallError> game_download_tasks(
    std::string_view minecraft, const GameDirs& dirs, std::stop_token stop) {
  auto manifest = fetch_version_manifest(stop);
  if (!manifest) return std::unexpected(manifest.error());
  auto entry = find_version(*manifest, minecraft);
  if (!entry) return std::unexpected(entry.error());

  auto reply = get_reply(entry->url, stop);
  if (!reply) return std::unexpected(InstallError::network(reply.error().message));
  // The same decoded text is both parsed and stored, so what is written is the utf8_lossy result
  // of the body.
  std::string text = shared::utf8_lossy(reply->body);
  auto parsed = version::parse_version_json(text);
  if (!parsed) return std::unexpected(InstallError::resolve_failed(parsed.error()));
  // The file is stored under the resolved id, not under `minecraft` as passed in.
  auto resolved = version::resolve_version(*parsed, dirs, game_resolve_options());
  if (!resolved) return std::unexpected(InstallError::resolve_failed(resolved.error()));
  // Storing comes after resolving, so a version file that cannot be parsed or resolved is never
  // written.
  if (auto stored = store_version_file(dirs, resolved->id, text); !stored) {
    return std::unexpected(stored.error());
  }

  std::vector<download::DownloadTask> tasks;
  // The client jar task is always first in the batch, ahead of libraries and assets.
  auto client = client_jar_task(*resolved, dirs);
  if (!client) return std::unexpected(client.error());
  tasks.push_back(std::move(*client));
  auto libraries = library_download_tasks(dirs, resolved->libraries);
  if (!libraries) return std::unexpected(libraries.error());
  tasks.insert(tasks.end(), std::make_move_iterator(libraries->begin()),
               std::make_move_iterator(libraries->end()));
  // The asset index is checked only after the libraries, so a library error is reported first.
  if (!resolved->asset_index) {
    return std::unexpected(InstallError::invalid_version_json("assetIndex"));
  }
  auto assets = asset_download_tasks(*resolved->asset_index, dirs, stop);
  if (!assets) return std::unexpected(assets.error());
  tasks.insert(tasks.end(), std::make_move_iterator(assets->begin()),
               std::make_move_iterator(assets->end()));

  // The logging configuration is written only once every task was built, so a failure while
  // building leaves it untouched.
  if (auto written = write_logging_configuration(dirs, resolved->id); !written) {
    return std::unexpected(written.error());
  }
  return tasks;
}

}  // namespace brask::install
