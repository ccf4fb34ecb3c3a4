/*
 * Reads one resource pack or datapack entry, a folder or a zip archive, into its parsed
 * pack.mcmeta, its pack.png as a data URL and its file name, and lists a whole folder of them as
 * JSON. read_pack does the reading for both kinds; the PackKind only changes how parse_metadata
 * cleans the text before parsing. list_packs walks the folder, silently drops each entry read_pack
 * refuses, and hands the rest to a per-kind writer that builds the record from fields_json.
 */
#include "content/packs.hpp"

#include "content/folder_entries.hpp"
#include "content/mod_archive.hpp"
#include "shared/base64.hpp"
#include "shared/files.hpp"
#include "shared/strict_json.hpp"
#include "shared/utf8.hpp"

namespace brask::content {
namespace {

constexpr std::string_view kMetadataFile = "pack.mcmeta";
constexpr std::string_view kIconFile = "pack.png";
// The same default caps bound the folder reads (metadata_entry, icon) and the archive opened from
// a zip.
const ArchiveLimits kPackLimits{};

// Resource metadata is trimmed and loses a byte-order mark before parsing; Data metadata is parsed
// as it stands.
enum class PackKind { Resource, Data };

struct PackFields {
  SortedJson metadata;
  std::optional<std::string> icon;
  std::string name;
};

std::unexpected<ContentError> error(ContentError::Kind kind, std::string text = {}) {
  return std::unexpected(ContentError{kind, std::move(text)});
}

// Any UTF-8 fault makes the entry an Io failure, so a pack.mcmeta with a stray 0xFF byte is no
// pack.
std::expected<std::string, ContentError> checked_text(std::string bytes) {
  if (auto fault = shared::find_utf8_fault(bytes)) {
    return error(ContentError::Kind::Io, "stream did not contain valid UTF-8");
  }
  return bytes;
}

// A zipped resource pack's metadata without what packing tools leave at its end.
std::string_view trim_end(std::string_view text) {
  // The explicit length keeps the leading NUL, which a plain C string would end at. For
  // `{...}\r\n` plus three NULs, `last` is the index of `}` and the substring stops there; text
  // made only of these characters becomes empty and then fails to parse.
  auto last = text.find_last_not_of(std::string_view("\0\t\n\f\r ", 6));
  return text.substr(0, last == std::string_view::npos ? 0 : last + 1);
}

std::expected<SortedJson, ContentError> parse_metadata(std::string_view text, PackKind kind,
                                                       bool zipped) {
  // Only zipped resource metadata is trimmed, so a folder pack whose pack.mcmeta ends in a NUL
  // still fails to parse; the mark is dropped after trimming, in both storages.
  if (kind == PackKind::Resource) {
    if (zipped) text = trim_end(text);
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  }
  auto value = shared::read_json_text<SortedJson>(text);
  if (!value) return error(ContentError::Kind::JSONParse, value.error().text());
  return std::move(*value);
}

// A missing or unreadable picture gives nullopt, which the record writes as null; the bytes "png"
// become "data:image/png;base64,cG5n".
std::optional<std::string> icon_url(std::optional<std::string> bytes) {
  if (!bytes) return std::nullopt;
  return "data:image/png;base64," + shared::base64_encode_unpadded(*bytes);
}

std::expected<PackFields, ContentError> read_pack(const std::filesystem::path& entry,
                                                  PackKind kind) {
  PackFields pack;
  std::error_code ec;
  // The error_code overload does not throw; when the check fails the entry is tried as an archive.
  if (std::filesystem::is_directory(entry, ec)) {
    auto bytes = shared::read_file(entry / kMetadataFile, kPackLimits.metadata_entry);
    // A folder without a readable pack.mcmeta, an empty one for instance, fails here and is left
    // out of the listing.
    if (!bytes) return std::unexpected(ContentError::io(bytes.error()));
    auto text = checked_text(std::move(*bytes));
    if (!text) return std::unexpected(text.error());
    auto metadata = parse_metadata(*text, kind, false);
    if (!metadata) return std::unexpected(metadata.error());
    pack.metadata = std::move(*metadata);
    auto icon = shared::read_file(entry / kIconFile, kPackLimits.icon);
    // A failed icon read only loses the icon; the pack is still read.
    pack.icon = icon_url(icon ? std::optional(std::move(*icon)) : std::nullopt);
  } else {
    auto archive = ModArchive::open_file(entry, kPackLimits);
    // Io failures of opening pass through unchanged; any other failure, such as a text file,
    // becomes Zip.
    if (!archive && archive.error().kind == ContentError::Kind::Io) {
      return std::unexpected(archive.error());
    }
    if (!archive) return error(ContentError::Kind::Zip, "invalid Zip archive");
    auto bytes = archive->read(kMetadataFile, EntryUse::Metadata);
    // Also taken when the entry is beyond its metadata cap.
    if (!bytes) return error(ContentError::Kind::Zip, "specified file not found in archive");
    auto text = checked_text(std::move(*bytes));
    if (!text) return std::unexpected(text.error());
    auto metadata = parse_metadata(*text, kind, true);
    if (!metadata) return std::unexpected(metadata.error());
    pack.metadata = std::move(*metadata);
    pack.icon = icon_url(archive->read(kIconFile, EntryUse::Icon));
  }
  // Checked only after the contents were read, so a read failure is answered first.
  if (!entry.has_filename()) return error(ContentError::Kind::BadPack);
  // Bytes that are not UTF-8 become replacement characters, so a datapack named with a 0xFF byte
  // still gets a name.
  pack.name = shared::utf8_lossy(entry.filename().native());
  return pack;
}

// The answer's text for a path that JSON cannot carry.
constexpr std::string_view kInvalidPathText = "path contains invalid UTF-8 characters";

// A refused entry is skipped, but a record the writer cannot build ends the whole listing with
// kInvalidPathText.
template <class Read, class Write>
std::expected<Json, Json> list_packs(const std::filesystem::path& folder, Read read, Write write) {
  auto entries = folder_entries(folder);
  if (!entries) return std::unexpected(entries.error().to_record());
  Json packs = Json::array();
  for (const auto& entry : *entries) {
    auto pack = read(entry.path());
    if (!pack) continue;
    auto record = write(*pack);
    if (!record) return std::unexpected(Json(kInvalidPathText));
    packs.push_back(std::move(*record));
  }
  return packs;
}

// Json keeps members in insertion order, so records begin with metadata; the metadata value inside
// keeps its sorted members.
Json fields_json(const SortedJson& metadata, const std::optional<std::string>& icon,
                 const std::string& name) {
  Json record = Json::object();
  record["metadata"] = Json(metadata);
  record["icon"] = icon ? Json(*icon) : Json(nullptr);
  record["name"] = name;
  return record;
}

}  // namespace

std::expected<Resourcepack, ContentError> read_resourcepack(const std::filesystem::path& entry) {
  auto pack = read_pack(entry, PackKind::Resource);
  if (!pack) return std::unexpected(pack.error());
  return Resourcepack{std::move(pack->metadata), std::move(pack->icon), std::move(pack->name),
                      entry};
}

std::expected<DataPack, ContentError> read_datapack(const std::filesystem::path& entry) {
  auto pack = read_pack(entry, PackKind::Data);
  if (!pack) return std::unexpected(pack.error());
  return DataPack{std::move(pack->metadata), std::move(pack->icon), std::move(pack->name)};
}

std::expected<Json, Json> list_resourcepacks(const std::filesystem::path& folder) {
  // A resource pack's record carries its native path, so a path that is not UTF-8 fails the
  // listing rather than being made lossy.
  return list_packs(folder, read_resourcepack, [](const Resourcepack& pack) -> std::optional<Json> {
    const auto& path = pack.path.native();
    if (!shared::is_valid_utf8(path)) return std::nullopt;
    Json record = fields_json(pack.metadata, pack.icon, pack.name);
    record["path"] = path;
    return record;
  });
}

std::expected<Json, Json> list_datapacks(const std::filesystem::path& folder) {
  return list_packs(folder, read_datapack, [](const DataPack& pack) -> std::optional<Json> {
    return fields_json(pack.metadata, pack.icon, pack.name);
  });
}

}  // namespace brask::content
