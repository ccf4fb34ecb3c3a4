#pragma once

#include "content/mod_archive.hpp"
#include "content/mod_metadata/mod_file.hpp"

namespace brask::content {

// The one mod that "litemod.json" describes. `NotAModFile` without that entry;
// `ModParseFailed` "litemod.json: ..." when it does not parse.
ModReadResult read_liteloader_mod(const ModArchive& archive);

}  // namespace brask::content
