#pragma once

#include "content/mod_archive.hpp"
#include "content/mod_metadata/mod_file.hpp"

namespace brask::content {

// The mod that "fabric.mod.json" describes, then the mods of the jars its `jars` list names.
// `NotAModFile` without that entry; `ModParseFailed` "fabric.mod.json: ..." when it does not
// parse.
ModReadResult read_fabric_mod(const ModArchive& archive);

}  // namespace brask::content
