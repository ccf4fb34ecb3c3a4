/*
 * Reads each account record through any field-reading backend. Each reader opens a Fields over the
 * value with the struct name and its field count. It then pulls each field with require for
 * required keys, read for optional ones, or the _with forms that take a nested reader, and lets
 * finish turn any recorded problem into the error text. Nested records reuse one another through
 * list_of and map_of. read_account picks the record reader from the kind tag, given either as a
 * tagged table or as a two-element sequence.
 */
#pragma once

// The readers of the account records, written once for every stored form: `Fields` is
// `shell::JsonFields` for the JSON forms and `shared::toml::Fields` for the settings file. Token
// fields are read as they stand; what is stored sealed is opened by the store that sealed it.

#include <fmt/format.h>

#include <expected>
#include <string>

#include "account/records.hpp"

namespace brask::account {

template <class Fields>
std::expected<Skin, std::string> read_skin(const typename Fields::Value& v) {
  // The count given to Fields equals the fields read below (five here), and each reader keeps the
  // two in step.
  Fields f(v, "struct Skin", 5);
  Skin s;
  f.require("id", s.id);
  f.require("state", s.state);
  f.require("textureKey", s.texture_key);
  f.require("url", s.url);
  f.require("variant", s.variant);
  // Only finish decides success; the field calls above return nothing that is checked here.
  if (auto r = f.finish(); !r) return std::unexpected(r.error());
  return s;
}

template <class Fields>
std::expected<Cape, std::string> read_cape(const typename Fields::Value& v) {
  Fields f(v, "struct Cape", 4);
  Cape c;
  f.require("alias", c.alias);
  f.require("id", c.id);
  f.require("state", c.state);
  f.require("url", c.url);
  if (auto r = f.finish(); !r) return std::unexpected(r.error());
  return c;
}

template <class Fields>
std::expected<microsoft::Profile, std::string> read_microsoft_profile(
    const typename Fields::Value& v) {
  Fields f(v, "struct Profile", 4);
  microsoft::Profile p;
  f.require("profile_name", p.profile_name);
  f.require("uuid", p.uuid);
  // Skins and capes are read element by element with the same backend's skin and cape readers.
  f.require_with("skins", p.skins, Fields::list_of(read_skin<Fields>));
  f.require_with("capes", p.capes, Fields::list_of(read_cape<Fields>));
  if (auto r = f.finish(); !r) return std::unexpected(r.error());
  return p;
}

template <class Fields>
std::expected<MicrosoftAccount, std::string> read_microsoft_account(
    const typename Fields::Value& v) {
  Fields f(v, "struct MicrosoftAccount", 4);
  MicrosoftAccount a;
  f.require("refresh_token", a.refresh_token);
  f.require("minecraft_access_token", a.minecraft_access_token);
  f.require("expires_at", a.expires_at);
  f.require_with("profile", a.profile, read_microsoft_profile<Fields>);
  if (auto r = f.finish(); !r) return std::unexpected(r.error());
  return a;
}

template <class Fields>
std::expected<OfflineAccount, std::string> read_offline_account(const typename Fields::Value& v) {
  Fields f(v, "struct OfflineAccount", 3);
  OfflineAccount a;
  f.require("name", a.name);
  f.require("uuid", a.uuid);
  // skin is optional, so it uses read rather than require.
  f.read("skin", a.skin);
  if (auto r = f.finish(); !r) return std::unexpected(r.error());
  return a;
}

template <class Fields>
std::expected<ProfileProperty, std::string> read_profile_property(const typename Fields::Value& v) {
  Fields f(v, "struct ProfileProperty", 3);
  ProfileProperty p;
  f.require("name", p.name);
  f.require("value", p.value);
  // signature is optional, like an offline skin.
  f.read("signature", p.signature);
  if (auto r = f.finish(); !r) return std::unexpected(r.error());
  return p;
}

template <class Fields>
std::expected<Texture, std::string> read_texture(const typename Fields::Value& v) {
  Fields f(v, "struct Texture", 2);
  Texture t;
  f.require("url", t.url);
  // metadata is optional; map_of builds a TextureMetadata whose values are each read as a string
  // through the backend's traits.
  f.read_with("metadata", t.metadata,
              Fields::template map_of<TextureMetadata>([](const typename Fields::Value& item) {
                // `template` is needed because traits_type depends on Fields.
                return Fields::traits_type::template read<std::string>(item);
              }));
  if (auto r = f.finish(); !r) return std::unexpected(r.error());
  return t;
}

template <class Fields>
std::expected<yggdrasil::Profile, std::string> read_yggdrasil_profile(
    const typename Fields::Value& v) {
  Fields f(v, "struct Profile", 3);
  yggdrasil::Profile p;
  f.require("id", p.id);
  f.require("name", p.name);
  f.read_with("properties", p.properties, Fields::list_of(read_profile_property<Fields>));
  if (auto r = f.finish(); !r) return std::unexpected(r.error());
  return p;
}

template <class Fields>
std::expected<YggdrasilAccount, std::string> read_yggdrasil_account(
    const typename Fields::Value& v) {
  Fields f(v, "struct YggdrasilAccount", 8);
  YggdrasilAccount a;
  f.require("api_root", a.api_root);
  f.require("username", a.username);
  f.require("access_token", a.access_token);
  f.require("client_token", a.client_token);
  f.require("identifier", a.identifier);
  f.require_with("profile", a.profile, read_yggdrasil_profile<Fields>);
  // textures is required: a map from key to Texture, each read with read_texture.
  f.require_with("textures", a.textures,
                 Fields::template map_of<std::map<std::string, Texture>>(read_texture<Fields>));
  f.require("added_at", a.added_at);
  if (auto r = f.finish(); !r) return std::unexpected(r.error());
  return a;
}

template <class Fields>
std::expected<Account, std::string> read_account_record(AccountKind kind,
                                                        const typename Fields::Value& data) {
  // Turns any record reader's result into an Account, passing its error text through unchanged.
  auto wrap = [](auto r) -> std::expected<Account, std::string> {
    if (!r) return std::unexpected(r.error());
    return Account(std::move(*r));
  };
  switch (kind) {
    case AccountKind::Microsoft:
      return wrap(read_microsoft_account<Fields>(data));
    case AccountKind::Offline:
      return wrap(read_offline_account<Fields>(data));
    // Yggdrasil leaves the switch for the return below, so any kind other than Microsoft or
    // Offline reads as a Yggdrasil record.
    case AccountKind::Yggdrasil:
      break;
  }
  return wrap(read_yggdrasil_account<Fields>(data));
}

// An `Account`: {"type": kind name, "data": record} with the two keys in either order and any
// other key skipped, or the pair [kind name, record].
template <class Fields>
std::expected<Account, std::string> read_account(const typename Fields::Value& v) {
  using T = typename Fields::traits_type;
  auto kind_of = [](const typename Fields::Value& type) -> std::expected<AccountKind, std::string> {
    auto text = T::template read<std::string>(type);
    // A tag that is not a string is reported as an invalid type for "variant identifier".
    if (!text) return std::unexpected(T::invalid_type(type, "variant identifier"));
    return account_kind_from_str(*text);
  };
  // In sequence form the kind comes first and the record second; an array of three gives "invalid
  // length 3, ...".
  if (T::is_sequence(v)) {
    if (T::sequence_size(v) != 2) {
      return std::unexpected(
          fmt::format("invalid length {}, expected adjacently tagged enum Account with 2 elements",
                      T::sequence_size(v)));
    }
    auto kind = kind_of(T::sequence_at(v, 0));
    if (!kind) return std::unexpected(kind.error());
    return read_account_record<Fields>(*kind, T::sequence_at(v, 1));
  }
  // A value that is neither a sequence nor a table is rejected as the wrong type.
  if (!T::is_table(v)) return std::unexpected(T::invalid_type(v, "adjacently tagged enum Account"));
  // type is found and checked before data is looked up, so a table lacking both reports the
  // missing type.
  const auto* type = T::find(v, "type");
  if (!type) return std::unexpected("missing field `type`");
  auto kind = kind_of(*type);
  if (!kind) return std::unexpected(kind.error());
  const auto* data = T::find(v, "data");
  if (!data) return std::unexpected("missing field `data`");
  return read_account_record<Fields>(*kind, *data);
}

}  // namespace brask::account
