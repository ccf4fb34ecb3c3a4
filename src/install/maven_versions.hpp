#pragma once

// The Forge and NeoForge version lists, read from their Maven repositories: Forge's per game
// version, newest first by the numbers in each version text; NeoForge's as one list.

#include <cstdint>
#include <expected>
#include <map>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "install/install_error.hpp"

namespace brask::install {

// Game version id to its Forge versions. The repository's key order is not kept.
using ForgeVersions = std::map<std::string, std::vector<std::string>>;

// One part of a version text between "." and "-": a number when it is all ASCII digits (a value
// beyond 64 bits counts as the largest one), otherwise the text.
using ForgeVersionPart = std::variant<std::uint64_t, std::string>;

// The parts of a version text; empty parts add nothing ("1..2" gives 1, 2).
std::vector<ForgeVersionPart> forge_version_key(std::string_view version);

// Whether key `a` sorts below `b`: at the first differing part a number is below a text,
// numbers compare by value and texts by bytes; a key that is a prefix of the other is below it.
bool version_key_less(const std::vector<ForgeVersionPart>& a,
                      const std::vector<ForgeVersionPart>& b);

// Newest first by key; versions with equal keys keep their order.
void sort_forge_versions(std::vector<std::string>& versions);

inline constexpr std::string_view kForgeMetadataPath =
    "/net/minecraftforge/forge/maven-metadata.json";
inline constexpr std::string_view kNeoforgeLegacyVersionsPath =
    "/api/maven/versions/releases/net/neoforged/forge";
inline constexpr std::string_view kNeoforgeVersionsPath =
    "/api/maven/versions/releases/net/neoforged/neoforge";

// Every game version's Forge versions, each list sorted; fails with `Network`.
std::expected<ForgeVersions, InstallError> fetch_forge_versions(std::stop_token stop = {});

// The versions of the neoforge artifact followed by those of the older forge artifact, each in
// the repository's order. A reply that is no JSON fails with `Network`; one without a
// "versions" list of texts with `JsonParse`.
std::expected<std::vector<std::string>, InstallError> fetch_neoforge_versions(
    std::stop_token stop = {});

}  // namespace brask::install
