/*
 * Checks downloaded content against a task's expected checksum. A running digest is created from
 * the expected kind, fed with each chunk as it arrives, then compared by hex. Tasks without a
 * digest can instead be required to open as a zip archive.
 */
#include "download/checksum.hpp"

#include "shared/text.hpp"
#include "shared/zip_archive.hpp"

namespace brask::download {

// Sha1, Sha256 and Sha512 map to a digest; None and kCount give nullopt, so nothing is hashed.
std::optional<shared::DigestKind> digest_kind(Checksum::Kind kind) {
  switch (kind) {
    case Checksum::Kind::Sha1:
      return shared::DigestKind::Sha1;
    case Checksum::Kind::Sha256:
      return shared::DigestKind::Sha256;
    case Checksum::Kind::Sha512:
      return shared::DigestKind::Sha512;
    case Checksum::Kind::None:
    case Checksum::Kind::kCount:
      break;
  }
  return std::nullopt;
}

RunningChecksum init_checksum(const Checksum& checksum) {
  RunningChecksum running;
  running.kind = checksum.kind;
  if (auto kind = digest_kind(checksum.kind)) running.digest.emplace(*kind);
  return running;
}

void update_checksum(RunningChecksum& running, std::string_view bytes) {
  if (running.digest) running.digest->update(bytes);
}

bool opens_as_zip_where_named_so(const std::filesystem::path& content,
                                 const std::filesystem::path& name) {
  auto extension = name.extension().string();
  if (!shared::iequals_ascii(extension, ".jar") && !shared::iequals_ascii(extension, ".zip")) {
    // Names not ending ".jar" or ".zip", in any case, pass without the content being opened.
    return true;
  }
  return shared::ZipArchive::open_file(content).has_value();
}

bool must_open_as_zip(const DownloadTask& task) {
  bool checked_type = task.task_type == DownloadTaskType::Libraries ||
                      task.task_type == DownloadTaskType::ModrinthMod ||
                      task.task_type == DownloadTaskType::CurseforgeMod;
  // Only library or mod tasks that have a URL but no digest need the zip check.
  return task.checksum.kind == Checksum::Kind::None && checked_type && !task.url.empty();
}

bool finish_checksum_hex(RunningChecksum& running, const Checksum& expected) {
  if (running.kind != expected.kind) return false;
  // With no digest (kind None), matching kinds alone count as a match.
  if (!running.digest) return true;
  // Catalogues and hand-written version files give digests in either case.
  return shared::iequals_ascii(running.digest->finish_hex(), expected.hex);
}

}  // namespace brask::download
