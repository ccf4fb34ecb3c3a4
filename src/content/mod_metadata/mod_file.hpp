#pragma once

// Mod file inspection: whether a file of an instance's mods folder is a mod archive and, if so,
// every mod it carries, the mods packed inside it included. The readers of the loader families
// are tried in a fixed order on the same opened archive: Quilt, Fabric, the Forge family,
// LiteLoader. A reader that does not find its own metadata answers `NotAModFile` and the next one
// runs; any other error ends the inspection.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "content/content_error.hpp"
#include "content/mod_archive.hpp"
#include "content/resolved_mod.hpp"

namespace brask::content {

using ModReadResult = std::expected<std::vector<ResolvedMod>, ContentError>;

// The records of a file: its own mods first, then the nested ones in the order they were found,
// each with `path` set to `path` and, when the file name ends with ".jar.disabled" or
// ".jar.disable" (exactly so), `disabled`. `Io` when the file cannot be opened; `NotAModFile`
// when it is no archive or no reader knows it; otherwise the error of the reader that failed.
ModReadResult parse_mod_file(const std::filesystem::path& path, const ArchiveLimits& limits = {});

// The readers in order on an archive in memory; `path` and `disabled` stay as the readers left
// them.
ModReadResult parse_embedded_jar(const ModArchive& archive);

// Appends the records of each named nested jar, in order, marked embedded. A jar that cannot be
// opened, read or recognised is skipped.
void append_nested_jars(const ModArchive& archive, const std::vector<std::string>& entry_names,
                        std::vector<ResolvedMod>& out);

// The records of the jars that "META-INF/jarjar/metadata.json" names, marked embedded; empty when
// that entry is missing or broken.
std::vector<ResolvedMod> read_jar_in_jar(const ModArchive& archive);

// Whether a file name switches its mod off.
bool is_disabled_mod_file_name(const std::filesystem::path& path);

}  // namespace brask::content
