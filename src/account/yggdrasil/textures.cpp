#include "account/yggdrasil/textures.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "http/reply.hpp"
#include "http/url.hpp"
#include "shared/base64.hpp"
#include "shared/bounded_parallel.hpp"
#include "shared/json_write.hpp"
#include "shared/strict_json.hpp"

namespace brask::account::yggdrasil {
namespace {

using Kind = AccountError::Kind;

// The picture at `url`, or nothing when it cannot be fetched whole.
std::optional<std::string> fetch_picture(const std::string& url, std::stop_token stop) {
  auto parsed = http::parse_absolute_url(url);
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https")) return std::nullopt;
  auto reply =
      http::send_for_text(http::HttpRequest::get(url).with_stop(std::move(stop)),
                          {.status = http::StatusPolicy::HandBack, .cap = kMaxPictureBytes});
  if (!reply) return std::nullopt;
  return std::move(reply->body);
}

// The property value's document, read leniently: bytes that are not Base64 or not JSON give
// null.
SortedJson document_of(std::string_view value) {
  auto bytes = shared::base64_decode_strict(value, shared::Base64Padding::Required);
  if (!bytes) return nullptr;
  auto document = shared::read_json_text<SortedJson>(*bytes);
  return document ? std::move(*document) : SortedJson();
}

SortedJson texture_map_json(const TextureMap& textures) {
  SortedJson out = SortedJson::object();
  for (const auto& [name, texture] : textures) {
    SortedJson metadata = nullptr;
    if (texture.metadata) metadata = SortedJson(*texture.metadata);
    out[name] = SortedJson{{"url", texture.url}, {"metadata", std::move(metadata)}};
  }
  return out;
}

// The document with its "textures" member replaced by the map, written compactly in padded
// Base64; a sorted document writes every object's members in byte order of their names.
std::string write_texture_document(SortedJson document, const TextureMap& textures) {
  document["textures"] = texture_map_json(textures);
  return shared::base64_encode(document.dump(-1, ' ', false, SortedJson::error_handler_t::replace));
}

// One "textures" property with its document's texture map replaced (see the header). Nothing
// is fetched for a document that stays as it was.
ProfileProperty rewrite_textures(ProfileProperty property, std::stop_token stop) {
  SortedJson document = document_of(property.value);
  if (document.is_null()) document = SortedJson::object();
  if (!document.is_object()) return property;
  auto textures = load_profile_textures(property.value, std::move(stop));
  property.value = write_texture_document(std::move(document), textures ? *textures : TextureMap{});
  return property;
}

}  // namespace

std::string png_data_url(std::string_view bytes) {
  return "data:image/png;base64," + shared::base64_encode_unpadded(bytes);
}

std::expected<TextureMap, AccountError> read_profile_textures(std::string_view value) {
  auto bytes = shared::base64_decode_strict(value, shared::Base64Padding::Required);
  if (!bytes)
    return std::unexpected(AccountError::with_text(Kind::Base64DecodeError, bytes.error()));
  shared::JsonDocument document = shared::JsonDocument::parse(*bytes);
  auto whole = document.root().to_value();
  if (!whole)
    return std::unexpected(AccountError::with_text(Kind::JsonParse, whole.error().text()));
  if (document.trailing()) {
    return std::unexpected(AccountError::with_text(Kind::JsonParse, document.trailing()->text()));
  }
  // The member as it stands in the text, so that a fault is reported where it is.
  shared::JsonNode textures;
  if (document.root().is_object()) {
    for (const auto& member : document.root().members()) {
      if (member.key == "textures") textures = member.value;
    }
  }
  auto map = shared::read_json<TextureMap>(textures);
  if (!map) return std::unexpected(AccountError::with_text(Kind::JsonParse, map.error().text()));
  return std::move(*map);
}

std::expected<TextureMap, AccountError> load_profile_textures(std::string_view value,
                                                              std::stop_token stop) {
  auto map = read_profile_textures(value);
  if (!map) return std::unexpected(std::move(map.error()));
  return download_textures_as_data_urls(std::move(*map), std::move(stop));
}

std::optional<std::string> replace_profile_textures(std::string_view value,
                                                    const TextureMap& textures) {
  SortedJson document = document_of(value);
  if (document.is_null()) document = SortedJson::object();
  if (!document.is_object()) return std::nullopt;
  return write_texture_document(std::move(document), textures);
}

TextureMap download_textures_as_data_urls(TextureMap textures, std::stop_token stop) {
  std::vector<std::pair<std::string, Texture>> entries(std::make_move_iterator(textures.begin()),
                                                       std::make_move_iterator(textures.end()));
  auto fetched = shared::map_as_completed(
      std::move(entries), kTextureDownloadsAtOnce, [&](std::pair<std::string, Texture> entry) {
        if (auto picture = fetch_picture(entry.second.url, stop)) {
          entry.second.url = png_data_url(*picture);
        }
        return entry;
      });
  return TextureMap(std::make_move_iterator(fetched.begin()),
                    std::make_move_iterator(fetched.end()));
}

Profile resolve_profile_textures(Profile profile, std::stop_token stop) {
  if (!profile.properties) return profile;
  // Every other property is ready at once; the rewritten ones follow as their pictures arrive.
  std::vector<ProfileProperty> kept;
  std::vector<ProfileProperty> pending;
  for (auto& property : *profile.properties) {
    (property.name == "textures" ? pending : kept).push_back(std::move(property));
  }
  auto rewritten = shared::map_as_completed(
      std::move(pending), kPropertiesAtOnce,
      [&](ProfileProperty property) { return rewrite_textures(std::move(property), stop); });
  for (auto& property : rewritten) kept.push_back(std::move(property));
  profile.properties = std::move(kept);
  return profile;
}

}  // namespace brask::account::yggdrasil
