#pragma once

// The game itself as one download batch: its version file fetched and stored, then the tasks
// for its client jar, libraries and assets, with the logging configuration written beside.

#include <expected>
#include <stop_token>
#include <string_view>
#include <vector>

#include "download/records.hpp"
#include "install/game_files.hpp"
#include "install/install_error.hpp"

namespace brask::install {

// Fetches the version manifest afresh, takes the first entry whose id is `minecraft` (exact
// comparison), fetches its version file and resolves it against `dirs`, stores the body as
// received at versions/<id>/<id>.json, and builds the batch: the client jar, the libraries in
// library order, the asset objects, the asset index last. versions/<id>/log4j2.xml is
// (re)written too. The asset index is fetched into memory to list the objects; nothing else is
// downloaded here.
//
// Fails with the manifest's error, `VersionMetadataNotfound`, `Network` for the version file,
// `ResolveVersionJsonFailed` for a version that cannot be read or resolved (an id that is not a
// plain folder name included), `Io` for the files written, `InvalidVersionJson` ("client",
// "assetIndex") for a version without a client download or asset index, and the errors of
// `library_download_tasks` and `asset_download_tasks`.
std::expected<std::vector<download::DownloadTask>, InstallError> game_download_tasks(
    std::string_view minecraft, const GameDirs& dirs, std::stop_token stop = {});

}  // namespace brask::install
