#pragma once

// The stored accounts: one definition shared by the account files, the account commands and the
// selected account of the settings.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shared/json.hpp"
#include "shared/uuid.hpp"
#include "shell/args.hpp"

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

enum class AccountKind { Microsoft = 0, Offline = 1, Yggdrasil = 2 };

// "Microsoft", "Offline", "Yggdrasil".
std::string_view account_kind_name(AccountKind kind);
AccountKind account_kind(const Account& account);
// Exact names only; anything else fails with the unknown-variant text listing the three.
std::expected<AccountKind, std::string> account_kind_from_str(std::string_view text);

// The token the game receives: the game services' token, "802367" for an offline account, the
// server's access token.
std::string account_access_token(const Account& account);

// JSON forms. Readers skip keys the record does not name, fail on a missing required key or a
// value of the wrong type, and read a missing or null optional key as absent; a record is also
// accepted as an array of its field values. Writers give every key in declaration order, null
// for an absent optional value and UUIDs hyphenated in lower case.
std::expected<MicrosoftAccount, std::string> deserialize_microsoft_account(const Json& value);
std::expected<OfflineAccount, std::string> deserialize_offline_account(const Json& value);
std::expected<YggdrasilAccount, std::string> deserialize_yggdrasil_account(const Json& value);
// {"type": kind name, "data": record}, the two keys in either order (or the array [kind, record]);
// null gives no account.
std::expected<std::optional<Account>, std::string> deserialize_account(const Json& value);

Json serialize_microsoft_account(const MicrosoftAccount& account);
Json serialize_offline_account(const OfflineAccount& account);
Json serialize_yggdrasil_account(const YggdrasilAccount& account);
// "type" then "data".
Json serialize_account(const Account& account);

}  // namespace brask::account

namespace brask::shell {

template <>
struct ArgReader<account::Account> {
  static std::expected<account::Account, std::string> read(const Json& v);
};
template <>
struct ArgReader<account::MicrosoftAccount> {
  static std::expected<account::MicrosoftAccount, std::string> read(const Json& v) {
    return account::deserialize_microsoft_account(v);
  }
};
template <>
struct ArgReader<account::OfflineAccount> {
  static std::expected<account::OfflineAccount, std::string> read(const Json& v) {
    return account::deserialize_offline_account(v);
  }
};
template <>
struct ArgReader<account::YggdrasilAccount> {
  static std::expected<account::YggdrasilAccount, std::string> read(const Json& v) {
    return account::deserialize_yggdrasil_account(v);
  }
};

}  // namespace brask::shell
