#include "account/records.hpp"

#include <fmt/format.h>

#include "account/record_readers.hpp"
#include "shell/json_fields.hpp"

namespace brask::account {
namespace {

using shell::JsonFields;

Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

Json serialize_microsoft_profile(const microsoft::Profile& p) {
  Json skins = Json::array();
  for (const auto& s : p.skins) {
    skins.push_back(Json{{"id", s.id},
                         {"state", s.state},
                         {"textureKey", s.texture_key},
                         {"url", s.url},
                         {"variant", s.variant}});
  }
  Json capes = Json::array();
  for (const auto& c : p.capes) {
    capes.push_back(Json{{"alias", c.alias}, {"id", c.id}, {"state", c.state}, {"url", c.url}});
  }
  Json out = Json::object();
  out["profile_name"] = p.profile_name;
  out["uuid"] = p.uuid.to_string();
  out["skins"] = std::move(skins);
  out["capes"] = std::move(capes);
  return out;
}

Json serialize_yggdrasil_profile(const yggdrasil::Profile& p) {
  Json out = Json::object();
  out["id"] = p.id.to_string();
  out["name"] = p.name;
  if (p.properties) {
    Json list = Json::array();
    for (const auto& prop : *p.properties) {
      Json item = Json::object();
      item["name"] = prop.name;
      item["value"] = prop.value;
      item["signature"] = optional_text(prop.signature);
      list.push_back(std::move(item));
    }
    out["properties"] = std::move(list);
  } else {
    out["properties"] = nullptr;
  }
  return out;
}

}  // namespace

std::string_view account_kind_name(AccountKind kind) {
  switch (kind) {
    case AccountKind::Microsoft:
      return "Microsoft";
    case AccountKind::Offline:
      return "Offline";
    case AccountKind::Yggdrasil:
      break;
  }
  return "Yggdrasil";
}

AccountKind account_kind(const Account& account) {
  return static_cast<AccountKind>(account.index());
}

std::expected<AccountKind, std::string> account_kind_from_str(std::string_view text) {
  if (text == "Microsoft") return AccountKind::Microsoft;
  if (text == "Offline") return AccountKind::Offline;
  if (text == "Yggdrasil") return AccountKind::Yggdrasil;
  return std::unexpected(fmt::format(
      "unknown variant `{}`, expected one of `Microsoft`, `Offline`, `Yggdrasil`", text));
}

std::string account_access_token(const Account& account) {
  struct Visitor {
    std::string operator()(const MicrosoftAccount& a) const { return a.minecraft_access_token; }
    // The game wants some token; an offline player has none.
    std::string operator()(const OfflineAccount&) const { return "802367"; }
    std::string operator()(const YggdrasilAccount& a) const { return a.access_token; }
  };
  return std::visit(Visitor{}, account);
}

std::expected<MicrosoftAccount, std::string> deserialize_microsoft_account(const Json& value) {
  return read_microsoft_account<JsonFields>(value);
}

std::expected<OfflineAccount, std::string> deserialize_offline_account(const Json& value) {
  return read_offline_account<JsonFields>(value);
}

std::expected<YggdrasilAccount, std::string> deserialize_yggdrasil_account(const Json& value) {
  return read_yggdrasil_account<JsonFields>(value);
}

std::expected<std::optional<Account>, std::string> deserialize_account(const Json& value) {
  if (value.is_null()) return std::nullopt;
  auto account = read_account<JsonFields>(value);
  if (!account) return std::unexpected(account.error());
  return std::move(*account);
}

Json serialize_microsoft_account(const MicrosoftAccount& a) {
  Json out = Json::object();
  out["refresh_token"] = a.refresh_token;
  out["minecraft_access_token"] = a.minecraft_access_token;
  out["expires_at"] = a.expires_at;
  out["profile"] = serialize_microsoft_profile(a.profile);
  return out;
}

Json serialize_offline_account(const OfflineAccount& a) {
  Json out = Json::object();
  out["name"] = a.name;
  out["uuid"] = a.uuid.to_string();
  out["skin"] = optional_text(a.skin);
  return out;
}

Json serialize_yggdrasil_account(const YggdrasilAccount& a) {
  Json textures = Json::object();
  for (const auto& [name, t] : a.textures) {
    Json item = Json::object();
    item["url"] = t.url;
    if (t.metadata) {
      Json meta = Json::object();
      for (const auto& [k, v] : *t.metadata) meta[k] = v;
      item["metadata"] = std::move(meta);
    } else {
      item["metadata"] = nullptr;
    }
    textures[name] = std::move(item);
  }
  Json out = Json::object();
  out["api_root"] = a.api_root;
  out["username"] = a.username;
  out["access_token"] = a.access_token;
  out["client_token"] = a.client_token;
  out["identifier"] = a.identifier.to_string();
  out["profile"] = serialize_yggdrasil_profile(a.profile);
  out["textures"] = std::move(textures);
  out["added_at"] = a.added_at;
  return out;
}

Json serialize_account(const Account& account) {
  struct Visitor {
    Json operator()(const MicrosoftAccount& a) const { return serialize_microsoft_account(a); }
    Json operator()(const OfflineAccount& a) const { return serialize_offline_account(a); }
    Json operator()(const YggdrasilAccount& a) const { return serialize_yggdrasil_account(a); }
  };
  Json out = Json::object();
  out["type"] = account_kind_name(account_kind(account));
  out["data"] = std::visit(Visitor{}, account);
  return out;
}

}  // namespace brask::account

namespace brask::shell {

std::expected<account::Account, std::string> ArgReader<account::Account>::read(const Json& v) {
  return account::read_account<JsonFields>(v);
}

}  // namespace brask::shell
