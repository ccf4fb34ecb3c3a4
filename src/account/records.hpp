#pragma once

// The stored accounts: one definition shared by the account files, the account commands and the
// selected account of the settings.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "shared/json.hpp"
#include "shared/json_write.hpp"
#include "shared/record_fields.hpp"
#include "shared/strict_json.hpp"
#include "shared/toml_fields.hpp"
#include "shared/uuid.hpp"

namespace brask::account {

using shared::Uuid;

// One skin of a Microsoft account's game profile.
struct Skin {
  std::string id;
  std::string state;
  std::string texture_key;  // "textureKey", the one camel-case key of the stored records
  std::string url;
  std::string variant;
  bool operator==(const Skin&) const = default;
};

// One cape of a Microsoft account's game profile.
struct Cape {
  std::string alias;
  std::string id;
  std::string state;
  std::string url;
  bool operator==(const Cape&) const = default;
};

namespace microsoft {
// The game profile of a Microsoft account.
struct Profile {
  std::string profile_name;
  Uuid uuid;
  std::vector<Skin> skins;
  std::vector<Cape> capes;
  bool operator==(const Profile&) const = default;
};
}  // namespace microsoft

struct MicrosoftAccount {
  std::string refresh_token;           // secret
  std::string minecraft_access_token;  // secret
  std::uint64_t expires_at = 0;        // Unix seconds
  microsoft::Profile profile;
  bool operator==(const MicrosoftAccount&) const = default;
};

struct OfflineAccount {
  std::string name;
  Uuid uuid;
  std::optional<std::string> skin;
  bool operator==(const OfflineAccount&) const = default;
};

// One property of a game profile as an authentication server returned it.
struct ProfileProperty {
  std::string name;
  std::string value;
  std::optional<std::string> signature;
  bool operator==(const ProfileProperty&) const = default;
};

// The items of a map are kept sorted by name; the stored forms give them in no particular order.
using TextureMetadata = std::map<std::string, std::string>;

struct Texture {
  std::string url;
  std::optional<TextureMetadata> metadata;
  bool operator==(const Texture&) const = default;
};

namespace yggdrasil {
// The game profile of an authentication-server account.
struct Profile {
  Uuid id;
  std::string name;
  std::optional<std::vector<ProfileProperty>> properties;  // absent differs from empty
  bool operator==(const Profile&) const = default;
};
}  // namespace yggdrasil

struct YggdrasilAccount {
  std::string api_root;
  std::string username;
  std::string access_token;  // secret
  std::string client_token;  // secret
  Uuid identifier;
  yggdrasil::Profile profile;
  std::map<std::string, Texture> textures;
  std::uint64_t added_at = 0;  // milliseconds since the Unix epoch
  bool operator==(const YggdrasilAccount&) const = default;
};

// The kinds in this order are also the kind identifiers 0, 1 and 2.
using Account = std::variant<MicrosoftAccount, OfflineAccount, YggdrasilAccount>;

enum class AccountKind { Microsoft = 0, Offline = 1, Yggdrasil = 2, kCount };

// Every stored account, each list in its file's order.
struct Accounts {
  std::vector<MicrosoftAccount> microsoft;
  std::vector<OfflineAccount> offline;
  std::vector<YggdrasilAccount> yggdrasil;
  bool operator==(const Accounts&) const = default;
};

// "Microsoft", "Offline", "Yggdrasil".
std::string_view account_kind_name(AccountKind kind);
AccountKind account_kind(const Account& account);
// Exact names only; anything else fails with the unknown-variant text listing the three.
std::expected<AccountKind, std::string> account_kind_from_str(std::string_view text);

// The player's identity as the launch hands it to the game.
// The token the game receives: the game services' token, "802367" for an offline account, the
// server's access token.
std::string account_access_token(const Account& account);
std::string account_player_name(const Account& account);
Uuid account_uuid(const Account& account);
// "msa" for a Microsoft account, "mojang" for the two others.
std::string_view account_user_type(const Account& account);

// The sign-in tokens a record holds: secrets, never logged and sealed wherever they are stored.
// One list, so that sealing and opening cannot miss one.
std::vector<std::string*> token_fields(MicrosoftAccount& account);
std::vector<std::string*> token_fields(OfflineAccount& account);
std::vector<std::string*> token_fields(YggdrasilAccount& account);
std::vector<std::string*> token_fields(Account& account);

// Seals each token in place with `shared::protect` under the key in `key_folder`; fails with the
// sealer's text.
std::expected<void, std::string> seal_tokens(const std::vector<std::string*>& tokens,
                                             const std::filesystem::path& key_folder);
// Opens each sealed token in place; a plain token (written by hand) stays as it is. Fails with
// the first failure's text, leaving the tokens after it sealed.
std::expected<void, std::string> open_tokens(const std::vector<std::string*>& tokens,
                                             const std::filesystem::path& key_folder);

// JSON forms. The records are read as declared below (`shared::Record`): unknown keys are
// skipped, a missing required key or a value of the wrong type fails, a missing or null optional
// key is absent, and a record is also accepted as an array of its field values. An `Account` is
// {"type": kind name, "data": record}, the two keys in either order, or the array [kind, record].
// Writers give every key in declaration order, null for an absent optional value and UUIDs
// hyphenated in lower case.
std::expected<MicrosoftAccount, std::string> deserialize_microsoft_account(const Json& value);
std::expected<OfflineAccount, std::string> deserialize_offline_account(const Json& value);
std::expected<YggdrasilAccount, std::string> deserialize_yggdrasil_account(const Json& value);
// Null gives no account.
std::expected<std::optional<Account>, std::string> deserialize_account(const Json& value);

Json serialize_microsoft_account(const MicrosoftAccount& account);
Json serialize_offline_account(const OfflineAccount& account);
Json serialize_yggdrasil_account(const YggdrasilAccount& account);
// "type" then "data".
Json serialize_account(const Account& account);

}  // namespace brask::account

// The keys of the stored account records, one list for the JSON forms and the settings file.
// Token fields are read as they stand; what is stored sealed is opened by the store that sealed
// it.
namespace brask::shared {

template <>
struct Record<account::Skin> {
  static constexpr std::string_view name = "Skin";
  static auto fields(account::Skin& s) {
    return std::tuple{field("id", s.id), field("state", s.state),
                      field("textureKey", s.texture_key), field("url", s.url),
                      field("variant", s.variant)};
  }
};

template <>
struct Record<account::Cape> {
  static constexpr std::string_view name = "Cape";
  static auto fields(account::Cape& c) {
    return std::tuple{field("alias", c.alias), field("id", c.id), field("state", c.state),
                      field("url", c.url)};
  }
};

template <>
struct Record<account::microsoft::Profile> {
  static constexpr std::string_view name = "Profile";
  static auto fields(account::microsoft::Profile& p) {
    return std::tuple{field("profile_name", p.profile_name), field("uuid", p.uuid),
                      field("skins", p.skins), field("capes", p.capes)};
  }
};

template <>
struct Record<account::MicrosoftAccount> {
  static constexpr std::string_view name = "MicrosoftAccount";
  static auto fields(account::MicrosoftAccount& a) {
    return std::tuple{field("refresh_token", a.refresh_token),
                      field("minecraft_access_token", a.minecraft_access_token),
                      field("expires_at", a.expires_at), field("profile", a.profile)};
  }
};

template <>
struct Record<account::OfflineAccount> {
  static constexpr std::string_view name = "OfflineAccount";
  static auto fields(account::OfflineAccount& a) {
    return std::tuple{field("name", a.name), field("uuid", a.uuid), field("skin", a.skin)};
  }
};

template <>
struct Record<account::ProfileProperty> {
  static constexpr std::string_view name = "ProfileProperty";
  static auto fields(account::ProfileProperty& p) {
    return std::tuple{field("name", p.name), field("value", p.value),
                      field("signature", p.signature)};
  }
};

template <>
struct Record<account::Texture> {
  static constexpr std::string_view name = "Texture";
  static auto fields(account::Texture& t) {
    return std::tuple{field("url", t.url), field("metadata", t.metadata)};
  }
};

template <>
struct Record<account::yggdrasil::Profile> {
  static constexpr std::string_view name = "Profile";
  static auto fields(account::yggdrasil::Profile& p) {
    return std::tuple{field("id", p.id), field("name", p.name), field("properties", p.properties)};
  }
};

template <>
struct Record<account::YggdrasilAccount> {
  static constexpr std::string_view name = "YggdrasilAccount";
  static auto fields(account::YggdrasilAccount& a) {
    return std::tuple{field("api_root", a.api_root),         field("username", a.username),
                      field("access_token", a.access_token), field("client_token", a.client_token),
                      field("identifier", a.identifier),     field("profile", a.profile),
                      field("textures", a.textures),         field("added_at", a.added_at)};
  }
};

template <>
struct Record<account::Accounts> {
  static constexpr std::string_view name = "Accounts";
  static auto fields(account::Accounts& a) {
    return std::tuple{field("microsoft", a.microsoft), field("offline", a.offline),
                      field("yggdrasil", a.yggdrasil)};
  }
};

// An `Account` in either of its forms (see above); its kind is read before its record. It is
// written {"type", "data"}.
template <>
struct JsonRead<account::Account> {
  static std::expected<account::Account, JsonError> read(const JsonNode& node);
};
template <>
struct JsonWrite<account::Account> {
  static Json write(const account::Account& account) { return account::serialize_account(account); }
};

namespace toml {
template <>
struct Reader<account::Account> {
  static std::expected<account::Account, std::string> read(const Value& value);
};
template <>
struct Writer<account::Account> {
  static Value write(const account::Account& account);
};
}  // namespace toml

}  // namespace brask::shared
