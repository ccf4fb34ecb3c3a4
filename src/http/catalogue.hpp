#pragma once

// What both catalogue clients (Modrinth and CurseForge) share: the catalogue mirror, which
// serves each of them below a path of its own, and the cap on a reply they keep whole.

#include <cstddef>
#include <string>
#include <string_view>

#include "http/reply.hpp"

namespace brask::http {

// The mirror's built-in origin (endpoint "catalogue_mirror"); the page's content policy names it
// as well.
inline constexpr const char* kCatalogueMirror = "https://mirror.tarvex.app";

// A catalogue reply is handed on whole (search pages, version lists with their changelogs); more
// than this is no reply a catalogue gives.
inline constexpr std::size_t kCatalogueReplyCap = 32 << 20;

// A catalogue reply is read whatever its status: the catalogue's error record is the answer.
inline constexpr ReplyRules kCatalogueReply{.status = StatusPolicy::HandBack,
                                            .cap = kCatalogueReplyCap};

// The mirror's address from the settings followed by `path` ("/modrinth", "/curseforge"); a "/"
// that ends the address is dropped first.
std::string catalogue_mirror_base(std::string_view path);

// The mirror's translation service ("<catalogue mirror>/translate"), which translates the
// descriptions of both catalogues' projects.
std::string translation_service_base();

}  // namespace brask::http
