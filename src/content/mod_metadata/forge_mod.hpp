#pragma once

#include "content/mod_archive.hpp"
#include "content/mod_metadata/mod_file.hpp"

namespace brask::content {

// The mods of the Forge family: from "META-INF/neoforge.mods.toml" (NeoForge) or
// "META-INF/mods.toml" (Forge), else from "mcmod.info", "neimod.info" or "cccmod.info", each with
// the jars the jar-in-jar metadata names; else one mod from the tweaker or core-plugin headers of
// the manifest. `NotAModFile` when none of these describes a mod; a broken descriptor ends the
// read with its error, whatever else the jar holds.
ModReadResult read_forge_mod(const ModArchive& archive);

}  // namespace brask::content
