#pragma once

// The running digest of a download: fed piece by piece as the body arrives, compared with the
// task's `Checksum` at the end.

#include <filesystem>
#include <optional>
#include <string_view>

#include "download/records.hpp"
#include "shared/digest.hpp"

namespace brask::download {

// A digest of one checksum kind; inert for `None`.
struct RunningChecksum {
  Checksum::Kind kind = Checksum::Kind::None;
  std::optional<shared::Digest> digest;
};

RunningChecksum init_checksum(const Checksum& checksum);
void update_checksum(RunningChecksum& running, std::string_view bytes);
// Ends the digest and compares its hexadecimal form with the payload, in either letter case.
// A digest never matches a checksum of another kind; the inert one matches exactly `None`.
bool finish_checksum_hex(RunningChecksum& running, const Checksum& expected);

// Whether the file at `content` may be kept under the name `name` without a digest: a ".jar" or
// ".zip" must open as a zip archive (a sign-in portal's web page answered in a library's place
// must never be kept as one); other names take anything.
bool opens_as_zip_where_named_so(const std::filesystem::path& content,
                                 const std::filesystem::path& name);

// Whether a task's file must pass `opens_as_zip_where_named_so` to be kept: a library fetched
// without a digest (the loaders' own) and a catalogue file without one (a mod, a resource or
// shader pack). A library without an address was written by a loader's installer and can only
// be checked for being there; other files keep what they always took.
bool must_open_as_zip(const DownloadTask& task);

// The digest kind of a checksum; nullopt for `None`.
std::optional<shared::DigestKind> digest_kind(Checksum::Kind kind);

}  // namespace brask::download
