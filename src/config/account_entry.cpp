#include "config/account_entry.hpp"

#include <vector>

#include "shared/protect.hpp"
#include "shell/log.hpp"

namespace brask::config {
namespace {

using shared::toml::Array;
using shared::toml::Table;
using shared::toml::Value;

// Every token field of an account, so that sealing and opening cannot miss one.
std::vector<std::string*> token_fields(account::Account& a) {
  struct Visitor {
    std::vector<std::string*> operator()(account::MicrosoftAccount& m) const {
      return {&m.refresh_token, &m.minecraft_access_token};
    }
    std::vector<std::string*> operator()(account::OfflineAccount&) const { return {}; }
    std::vector<std::string*> operator()(account::YggdrasilAccount& y) const {
      return {&y.access_token, &y.client_token};
    }
  };
  return std::visit(Visitor{}, a);
}

// An empty list stays a plain key holding []; a list with items becomes an array of tables.
template <class T, class Fn>
Value records(const std::vector<T>& items, Fn to_table) {
  Array out;
  for (const auto& item : items) out.emplace_back(to_table(item));
  return out;
}

Table skin_table(const account::Skin& s) {
  Table t;
  t.insert("id", s.id);
  t.insert("state", s.state);
  t.insert("textureKey", s.texture_key);
  t.insert("url", s.url);
  t.insert("variant", s.variant);
  return t;
}

Table cape_table(const account::Cape& c) {
  Table t;
  t.insert("alias", c.alias);
  t.insert("id", c.id);
  t.insert("state", c.state);
  t.insert("url", c.url);
  return t;
}

Table property_table(const account::ProfileProperty& p) {
  Table t;
  t.insert("name", p.name);
  t.insert("value", p.value);
  if (p.signature) t.insert("signature", *p.signature);
  return t;
}

Table data_table(const account::MicrosoftAccount& a) {
  Table profile;
  profile.insert("profile_name", a.profile.profile_name);
  profile.insert("uuid", a.profile.uuid.to_string());
  profile.insert("skins", records(a.profile.skins, skin_table));
  profile.insert("capes", records(a.profile.capes, cape_table));
  Table data;
  data.insert("refresh_token", a.refresh_token);
  data.insert("minecraft_access_token", a.minecraft_access_token);
  data.insert("expires_at", Value::from_u64(a.expires_at));
  data.insert("profile", std::move(profile));
  return data;
}

Table data_table(const account::OfflineAccount& a) {
  Table data;
  data.insert("name", a.name);
  data.insert("uuid", a.uuid.to_string());
  if (a.skin) data.insert("skin", *a.skin);
  return data;
}

Table data_table(const account::YggdrasilAccount& a) {
  Table profile;
  profile.insert("id", a.profile.id.to_string());
  profile.insert("name", a.profile.name);
  if (a.profile.properties) {
    profile.insert("properties", records(*a.profile.properties, property_table));
  }
  Table textures;
  for (const auto& [name, texture] : a.textures) {
    Table t;
    t.insert("url", texture.url);
    if (texture.metadata) {
      Table metadata;
      for (const auto& [key, value] : *texture.metadata) metadata.insert(key, value);
      t.insert("metadata", std::move(metadata));
    }
    textures.insert(name, std::move(t));
  }
  Table data;
  data.insert("api_root", a.api_root);
  data.insert("username", a.username);
  data.insert("access_token", a.access_token);
  data.insert("client_token", a.client_token);
  data.insert("identifier", a.identifier.to_string());
  data.insert("profile", std::move(profile));
  data.insert("textures", std::move(textures));
  data.insert("added_at", Value::from_u64(a.added_at));
  return data;
}

}  // namespace

std::optional<account::Account> open_account_tokens(account::Account account,
                                                    const std::filesystem::path& key_folder) {
  for (std::string* token : token_fields(account)) {
    if (!shared::is_protected(*token)) continue;  // a hand-written plain token
    auto plain = shared::unprotect(*token, key_folder);
    if (!plain) {
      log::warn("config",
                "The tokens of the selected account cannot be unprotected ({}); no account is "
                "selected",
                plain.error());
      return std::nullopt;
    }
    *token = std::move(*plain);
  }
  return account;
}

std::expected<void, std::string> account_to_toml(Table& entry, const account::Account& account,
                                                 const std::filesystem::path& key_folder) {
  account::Account sealed = account;
  for (std::string* token : token_fields(sealed)) {
    auto protected_token = shared::protect(*token, key_folder);
    if (!protected_token) return std::unexpected(protected_token.error());
    *token = std::move(*protected_token);
  }
  entry.insert("type", std::string(account::account_kind_name(account::account_kind(sealed))));
  entry.insert("data", std::visit([](const auto& a) { return data_table(a); }, sealed));
  return {};
}

}  // namespace brask::config
