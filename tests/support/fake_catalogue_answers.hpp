#pragma once

// What the fake catalogues answer, from what they know: the records of the identification
// requests and the browsing answers of both catalogues and of the mirror's translation service.
// Shared by the server (fake_catalogue.cpp) and the browsing answers (fake_catalogue_browse.cpp).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "support/fake_catalogue.hpp"

namespace brask::testing::fake_catalogue {

using ModrinthFiles = std::map<std::string, FakeModrinthFile>;
using CurseforgeFiles = std::map<std::uint32_t, FakeCurseforgeFile>;

Json modrinth_version(const std::string& sha512, const FakeModrinthFile& file);
Json modrinth_project(const FakeModrinthFile& file);
Json curseforge_file(std::uint32_t fingerprint, const FakeCurseforgeFile& file);
Json curseforge_mod(const FakeCurseforgeFile& file);

FakeReply not_found();

// A search, a project, its dependencies or versions, below "/v2" of Modrinth's part; nullopt for
// a request that is none of these.
std::optional<FakeReply> browse_modrinth(const FakeRequest& request, std::string_view path,
                                         const ModrinthFiles& files);
// Searches, mods, featured mods, descriptions, files, changelogs and download addresses, below
// "/v1" of CurseForge's part; nullopt for a request that is none of these.
std::optional<FakeReply> browse_curseforge(const FakeRequest& request, std::string_view path,
                                           const CurseforgeFiles& files);
// The translation service: "/modrinth" translates projects, "/curseforge" mods, each known one
// as "Translated: <its description>".
FakeReply translate(const FakeRequest& request, std::string_view path,
                    const ModrinthFiles& modrinth, const CurseforgeFiles& curseforge);

}  // namespace brask::testing::fake_catalogue
