#pragma once

// The textures of a game profile: the "textures" property (Base64 of a JSON document whose
// member "textures" maps texture names to {url, metadata}), and the pictures it names, fetched
// and turned into data URLs so that the interface shows them without contacting their hosts.

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "account/error.hpp"
#include "account/records.hpp"

namespace brask::account::yggdrasil {

using TextureMap = std::map<std::string, Texture>;

// A picture larger than this is not fetched whole: its texture keeps its URL.
inline constexpr std::size_t kMaxPictureBytes = std::size_t{4} << 20;
// Picture downloads of one texture map at a time.
inline constexpr std::size_t kTextureDownloadsAtOnce = 4;
// Properties of one profile handled at a time.
inline constexpr std::size_t kPropertiesAtOnce = 4;

// "data:image/png;base64," and the bytes in standard Base64 without padding.
std::string png_data_url(std::string_view bytes);

// The texture map of a "textures" property value, its URLs as the server wrote them. Fails
// with `Base64DecodeError` when the value is not padded standard Base64, and with `JsonParse`
// when the decoded bytes are not JSON or their "textures" member is not a map of textures.
std::expected<TextureMap, AccountError> read_profile_textures(std::string_view value);

// The same with the pictures as data URLs (`download_textures_as_data_urls`).
std::expected<TextureMap, AccountError> load_profile_textures(std::string_view value,
                                                              std::stop_token stop = {});

// A "textures" property value whose document has its "textures" member replaced by `textures`,
// written compactly with every object's members sorted by name, in padded Base64. A value that
// is not Base64 or not JSON counts as an empty document; nullopt when the document is neither
// an object nor null, which is kept as it was.
std::optional<std::string> replace_profile_textures(std::string_view value,
                                                    const TextureMap& textures);

// Each texture whose picture could be fetched gets the picture as a data URL, whatever the
// reply's status; one that could not (no reply, not an http or https URL, too large) keeps its
// URL. Never fails.
TextureMap download_textures_as_data_urls(TextureMap textures, std::stop_token stop = {});

// The profile with each "textures" property rewritten: its document's "textures" member
// replaced by the texture map with data URLs (empty when the value does not read), written
// compactly with every object's members sorted by name, in padded Base64; the signature stays,
// though it no longer matches. The other properties are kept and come first, as the rewritten
// ones finish after them. A document that is neither an object nor null is left as it was.
// Never fails.
Profile resolve_profile_textures(Profile profile, std::stop_token stop = {});

}  // namespace brask::account::yggdrasil
