#pragma once

#include "content/mod_archive.hpp"
#include "content/mod_metadata/mod_file.hpp"

namespace brask::content {

// The mod that "quilt.mod.json" describes, then the mods of the jars its loader section lists.
// `NotAModFile` without that entry; `ModParseFailed` "quilt.mod.json: ..." when it does not
// parse.
ModReadResult read_quilt_mod(const ModArchive& archive);

}  // namespace brask::content
