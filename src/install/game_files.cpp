#include "install/game_files.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include "download/batch.hpp"
#include "download/verify.hpp"
#include "http/url.hpp"
#include "install/services.hpp"
#include "shared/digest.hpp"
#include "shared/files.hpp"
#include "shared/paths.hpp"
#include "shared/strict_json.hpp"
#include "shared/utf8.hpp"

namespace brask::install {
namespace {

namespace fs = std::filesystem;
using download::Checksum;
using download::DownloadTask;
using download::DownloadTaskType;

bool is_sha1_hex(std::string_view text) {
  return text.size() == 40 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

std::string sha1_hex_of(std::string_view bytes) {
  shared::Digest digest(shared::DigestKind::Sha1);
  digest.update(bytes);
  return digest.finish_hex();
}

DownloadTask library_task(const GameDirs& dirs, const version::ResolvedLibrary& library) {
  // Resolution only lets safe relative paths through.
  return {library.url, dirs.libraries / library.path, library.size,
          library.sha1 ? Checksum::sha1(*library.sha1) : Checksum::none(),
          DownloadTaskType::Libraries};
}

// Libraries a loader's installer wrote have no address: they are checked where they lie, never
// fetched, so a missing one names itself instead of failing as a download of nothing.
std::expected<void, InstallError> check_libraries_in_place(std::vector<DownloadTask> local) {
  if (local.empty()) return {};
  auto failed = download::verify_existing_files(std::move(local), {});
  if (failed.empty()) return {};
  const DownloadTask& first = failed.front();
  std::error_code ec;
  if (fs::is_regular_file(first.file, ec) && first.checksum.kind != Checksum::Kind::None) {
    return std::unexpected(
        InstallError::of(InstallError::Kind::ChecksumMissmatch, first.file.string()));
  }
  return std::unexpected(InstallError::of(
      InstallError::Kind::Io,
      fmt::format("The library {} is missing and has no address to download it from",
                  first.file.string())));
}

}  // namespace

GameDirs game_directories(const fs::path& data_root) { return GameDirs::under(data_root); }

version::ResolveOptions game_resolve_options() {
  version::ResolveOptions options;
  options.library_root = download::download_hosts().libraries + "/";
  return options;
}

std::optional<fs::path> version_json_path(const fs::path& versions, std::string_view id) {
  if (!shared::is_plain_component(id)) return std::nullopt;
  std::string name(id);
  return versions / name / (name + ".json");
}

std::expected<DownloadTask, InstallError> client_jar_task(const version::ResolvedVersion& version,
                                                          const GameDirs& dirs) {
  auto client = version.downloads.find("client");
  if (client == version.downloads.end()) {
    return std::unexpected(InstallError::invalid_version_json("client"));
  }
  if (!shared::is_plain_component(version.id)) {
    return std::unexpected(InstallError::resolve_failed(version::VersionError::bad_version_json()));
  }
  const version::Download& download = client->second;
  std::string url =
      service_url(kGameFiles, "/v1/objects/" + http::path_segment(download.sha1) + "/client.jar");
  return DownloadTask{std::move(url), dirs.versions / version.id / (version.id + ".jar"),
                      download.size, Checksum::sha1(download.sha1), DownloadTaskType::Unknown};
}

std::expected<std::vector<DownloadTask>, InstallError> library_download_tasks(
    const GameDirs& dirs, std::span<const version::ResolvedLibrary> libraries) {
  std::vector<DownloadTask> tasks;
  tasks.reserve(libraries.size());
  std::vector<DownloadTask> local;
  for (const auto& library : libraries) {
    if (library.url.empty()) {
      local.push_back(library_task(dirs, library));
    } else {
      tasks.push_back(library_task(dirs, library));
    }
  }
  if (auto checked = check_libraries_in_place(std::move(local)); !checked) {
    return std::unexpected(checked.error());
  }
  return tasks;
}

std::expected<AssetObjects, InstallError> read_asset_objects(std::string_view body) {
  auto document = shared::read_json_text<AssetObjects>(body);
  if (!document) return std::unexpected(InstallError::json_parse(document.error().text()));
  for (const auto& [name, object] : document->objects) {
    if (!is_sha1_hex(object.hash)) {
      return std::unexpected(InstallError::json_parse(fmt::format(
          "the asset `{}` has the hash `{}`, which is not 40 lower-case hexadecimal digits", name,
          object.hash)));
    }
  }
  return std::move(*document);
}

std::expected<std::vector<DownloadTask>, InstallError> asset_download_tasks(
    const version::AssetIndex& index, const GameDirs& dirs, std::stop_token stop) {
  // The id names the index file; resolution lets only a plain one through.
  if (!shared::is_plain_component(index.id)) {
    return std::unexpected(InstallError::resolve_failed(version::VersionError::bad_version_json()));
  }
  auto reply = get_reply(index.url, std::move(stop));
  if (!reply) return std::unexpected(InstallError::network(reply.error().message));
  auto document = read_asset_objects(shared::utf8_lossy(reply->body));
  if (!document) return std::unexpected(document.error());
  // An index, but not the one the version names (cut short, or changed on the way): neither its
  // objects nor the file are taken.
  if (index.sha1 && sha1_hex_of(reply->body) != *index.sha1) {
    return std::unexpected(InstallError::of(InstallError::Kind::ChecksumMissmatch, index.url));
  }
  // The copy in indexes/ is the one just fetched: one that differs (damaged, cut short) is
  // replaced here, so the batch finds it whole and never fetches it a second time.
  const fs::path index_file = dirs.assets / "indexes" / (index.id + ".json");
  auto found = shared::read_file(index_file, reply->body.size());
  if (!found || *found != reply->body) {
    std::error_code ec;
    fs::create_directories(index_file.parent_path(), ec);
    if (ec) return std::unexpected(InstallError::io(ec, index_file.parent_path()));
    if (auto written = shared::atomic_write(index_file, reply->body); !written) {
      return std::unexpected(InstallError::io(written.error(), index_file));
    }
  }

  const std::string base = download::download_hosts().assets + "/";
  // Each object's path is made in one piece: joining path parts one by one costs more than
  // listing the object, for thousands of them.
  const std::string objects = (dirs.assets / "objects").native() + "/";
  std::vector<DownloadTask> tasks;
  tasks.reserve(document->objects.size() + 1);
  // An object named twice (two names of one sound) is one file: fetched once. The hashes stay
  // in the document while the list is made.
  std::unordered_set<std::string_view> listed;
  listed.reserve(document->objects.size());
  for (const auto& [name, object] : document->objects) {
    if (!listed.insert(object.hash).second) continue;
    // "ab/abcdef…": the folder is the hash's first two digits.
    std::string relative = object.hash.substr(0, 2) + "/" + object.hash;
    tasks.push_back({base + relative, fs::path(objects + relative), object.size,
                     Checksum::sha1(object.hash), DownloadTaskType::Unknown});
  }
  tasks.push_back({index.url, index_file, index.size,
                   index.sha1 ? Checksum::sha1(*index.sha1) : Checksum::none(),
                   DownloadTaskType::Unknown});
  return tasks;
}

// Line ends are CR LF, the last line's too: the file is the same bytes on every system.
const std::string_view kLoggingConfiguration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<Configuration status=\"WARN\">\r\n"
    "    <Appenders>\r\n"
    "        <Console name=\"SysOut\" target=\"SYSTEM_OUT\">\r\n"
    "            <PatternLayout pattern=\"[%d{HH:mm:ss}] [%t/%level]: %msg{nolookups}%n\" />\r\n"
    "        </Console>\r\n"
    "        <Queue name=\"ServerGuiConsole\">\r\n"
    "            <PatternLayout pattern=\"[%d{HH:mm:ss} %level]: %msg{nolookups}%n\" />\r\n"
    "        </Queue>\r\n"
    "        <RollingRandomAccessFile name=\"File\" fileName=\"logs/latest.log\" "
    "filePattern=\"logs/%d{yyyy-MM-dd}-%i.log.gz\">\r\n"
    "            <PatternLayout pattern=\"[%d{HH:mm:ss}] [%t/%level]: %msg{nolookups}%n\" />\r\n"
    "            <Policies>\r\n"
    "                <TimeBasedTriggeringPolicy />\r\n"
    "                <OnStartupTriggeringPolicy />\r\n"
    "            </Policies>\r\n"
    "        </RollingRandomAccessFile>\r\n"
    "    </Appenders>\r\n"
    "    <Loggers>\r\n"
    "        <Root level=\"info\">\r\n"
    "            <filters>\r\n"
    "                <MarkerFilter marker=\"NETWORK_PACKETS\" onMatch=\"DENY\" "
    "onMismatch=\"NEUTRAL\" />\r\n"
    "            </filters>\r\n"
    "            <AppenderRef ref=\"SysOut\"/>\r\n"
    "            <AppenderRef ref=\"File\"/>\r\n"
    "        </Root>\r\n"
    "    </Loggers>\r\n"
    "</Configuration>\r\n";

std::expected<void, InstallError> write_logging_configuration(const GameDirs& dirs,
                                                              std::string_view id) {
  if (!shared::is_plain_component(id)) {
    return std::unexpected(InstallError::resolve_failed(version::VersionError::bad_version_json()));
  }
  fs::path folder = dirs.versions / std::string(id);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(InstallError::io(ec, folder));
  if (auto written =
          shared::atomic_write(folder / kLoggingConfigurationFile, kLoggingConfiguration);
      !written) {
    return std::unexpected(InstallError::io(written.error(), folder / kLoggingConfigurationFile));
  }
  return {};
}

}  // namespace brask::install
