/*
 * Gives the three stored account kinds their names, their launch identity fields, their token
 * lists for sealing, and their JSON and TOML forms. Most functions dispatch on the held
 * alternative with std::visit, while the readers dispatch on a parsed kind through
 * with_record_type, which turns an AccountKind into the record type to read. The JSON reader walks
 * an object's members in document order, so the record is read only once both "type" and "data"
 * have been seen, and each error keeps the position of the node that caused it. token_fields hands
 * out pointers into a record, and seal_tokens and open_tokens rewrite those pointers in place, so
 * the record must outlive that list.
 */
#include "account/records.hpp"

#include <fmt/format.h>

#include "shared/enum_names.hpp"
#include "shared/protect.hpp"

namespace brask::account {
namespace {

// Names the Account form in the type and length errors of both readers; for example, ["Offline"]
// gives "invalid length 1, expected adjacently tagged enum Account with 2 elements".
constexpr std::string_view kAccountEnum = "adjacently tagged enum Account";

// Calls `read.template operator()<R>()` with R the record type of `kind`.
template <class Read>
auto with_record_type(AccountKind kind, Read read) {
  // Yggdrasil and the kCount bound both leave the switch and read a YggdrasilAccount, so every
  // path returns the same type; both callers pass only kinds that account_kind_from_str produced.
  switch (kind) {
    case AccountKind::Microsoft:
      return read.template operator()<MicrosoftAccount>();
    case AccountKind::Offline:
      return read.template operator()<OfflineAccount>();
    case AccountKind::Yggdrasil:
    case AccountKind::kCount:
      break;
  }
  return read.template operator()<YggdrasilAccount>();
}

}  // namespace

namespace {

// One table serves both directions: account_kind_name reads text from it and account_kind_from_str
// parses against it, so a name listed here is written and accepted alike.
constexpr auto kAccountKinds = shared::enum_names<AccountKind>({
    {AccountKind::Microsoft, "Microsoft"},
    {AccountKind::Offline, "Offline"},
    {AccountKind::Yggdrasil, "Yggdrasil"},
});

}  // namespace

std::string_view account_kind_name(AccountKind kind) { return kAccountKinds.text(kind); }

AccountKind account_kind(const Account& account) {
  // Relies on the variant's alternatives and the enum sharing one order, so index 1
  // (OfflineAccount) becomes AccountKind::Offline; reordering either one changes the "type" names
  // that serialize_account writes.
  return static_cast<AccountKind>(account.index());
}

std::expected<AccountKind, std::string> account_kind_from_str(std::string_view text) {
  return kAccountKinds.parse(text);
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

std::string account_player_name(const Account& account) {
  struct Visitor {
    std::string operator()(const MicrosoftAccount& a) const { return a.profile.profile_name; }
    std::string operator()(const OfflineAccount& a) const { return a.name; }
    std::string operator()(const YggdrasilAccount& a) const { return a.profile.name; }
  };
  return std::visit(Visitor{}, account);
}

Uuid account_uuid(const Account& account) {
  struct Visitor {
    Uuid operator()(const MicrosoftAccount& a) const { return a.profile.uuid; }
    Uuid operator()(const OfflineAccount& a) const { return a.uuid; }
    Uuid operator()(const YggdrasilAccount& a) const { return a.profile.id; }
  };
  return std::visit(Visitor{}, account);
}

std::string_view account_user_type(const Account& account) {
  // Only the Microsoft alternative is tested, so Offline and Yggdrasil accounts both report
  // "mojang".
  return std::holds_alternative<MicrosoftAccount>(account) ? "msa" : "mojang";
}

std::vector<std::string*> token_fields(MicrosoftAccount& a) {
  // The pointers point into the caller's record, so the list is valid only while that record lives
  // and is not moved.
  return {&a.refresh_token, &a.minecraft_access_token};
}

// An offline record holds no secrets, so there is nothing to seal or open.
std::vector<std::string*> token_fields(OfflineAccount&) { return {}; }

std::vector<std::string*> token_fields(YggdrasilAccount& a) {
  return {&a.access_token, &a.client_token};
}

std::vector<std::string*> token_fields(Account& account) {
  // Picks the overload above for the held alternative, so the Account form lists the same fields
  // as the record form.
  return std::visit([](auto& record) { return token_fields(record); }, account);
}

std::expected<void, std::string> seal_tokens(const std::vector<std::string*>& tokens,
                                             const std::filesystem::path& key_folder) {
  // Stops at the first failure: the tokens before it already hold their sealed text, while the
  // failing token and those after it stay as they were.
  for (std::string* token : tokens) {
    // A token kept as it was read (its key is missing) is sealed already.
    if (shared::is_protected(*token)) continue;
    auto sealed = shared::protect(*token, key_folder);
    if (!sealed) return std::unexpected(std::move(sealed.error()));
    *token = std::move(*sealed);
  }
  return {};
}

std::expected<void, std::string> open_tokens(const std::vector<std::string*>& tokens,
                                             const std::filesystem::path& key_folder) {
  for (std::string* token : tokens) {
    // A token that is already plain is skipped, so opening a list that is already open changes
    // nothing.
    if (!shared::is_protected(*token)) continue;
    auto plain = shared::unprotect(*token, key_folder);
    if (!plain) return std::unexpected(std::move(plain.error()));
    *token = std::move(*plain);
  }
  return {};
}

std::expected<MicrosoftAccount, std::string> deserialize_microsoft_account(const Json& value) {
  return shared::with_error_text(shared::read_json_value<MicrosoftAccount>(value));
}

std::expected<OfflineAccount, std::string> deserialize_offline_account(const Json& value) {
  return shared::with_error_text(shared::read_json_value<OfflineAccount>(value));
}

std::expected<YggdrasilAccount, std::string> deserialize_yggdrasil_account(const Json& value) {
  return shared::with_error_text(shared::read_json_value<YggdrasilAccount>(value));
}

std::expected<std::optional<Account>, std::string> deserialize_account(const Json& value) {
  // Reading through std::optional is what makes a JSON null come back as no account rather than as
  // a type error.
  return shared::with_error_text(shared::read_json_value<std::optional<Account>>(value));
}

Json serialize_microsoft_account(const MicrosoftAccount& a) { return shared::to_json(a); }

Json serialize_offline_account(const OfflineAccount& a) { return shared::to_json(a); }

Json serialize_yggdrasil_account(const YggdrasilAccount& a) { return shared::to_json(a); }

Json serialize_account(const Account& account) {
  Json out = Json::object();
  // "type" is written before "data", so a reader of this output never has to hold the record back
  // while it waits for its kind.
  out["type"] = account_kind_name(account_kind(account));
  // Each record is written from its own field list, so "data" holds every key of that kind in
  // declaration order.
  out["data"] = std::visit([](const auto& record) { return shared::to_json(record); }, account);
  return out;
}

}  // namespace brask::account

namespace brask::shared {

using account::Account;
using account::AccountKind;

// Accepts the pair [kind, record] or an object holding "type" and "data" in either order; any
// other node is a type error that names kAccountEnum.
std::expected<Account, JsonError> JsonRead<Account>::read(const JsonNode& node) {
  // A non-string tag fails with "expected variant identifier"; an unknown name keeps the
  // unknown-variant text but takes the position of the tag node.
  auto kind_of = [](const JsonNode& tag) -> std::expected<AccountKind, JsonError> {
    if (!tag.is_string()) return std::unexpected(tag.invalid_type("variant identifier"));
    auto kind = account::account_kind_from_str(tag.string());
    if (!kind) return std::unexpected(tag.error(std::move(kind.error())));
    return *kind;
  };
  // Reads the record as the concrete type for kind and converts it into the Account variant, so
  // record errors keep their own positions.
  auto read_data = [](AccountKind kind, const JsonNode& data) {
    return account::with_record_type(
        kind, [&]<class R>() -> std::expected<Account, JsonError> { return read_json<R>(data); });
  };

  if (node.is_array()) {
    const auto& items = node.items();
    if (items.size() != 2) {
      // A malformed array reports its syntax error before its length, so truncated text gives an
      // EOF error rather than a wrong count.
      if (const JsonError* broken = node.syntax_error()) return std::unexpected(*broken);
      return std::unexpected(JsonError{fmt::format("invalid length {}, expected {} with 2 elements",
                                                   items.size(), account::kAccountEnum),
                                       node.end()});
    }
    auto kind = kind_of(items[0]);
    if (!kind) return std::unexpected(std::move(kind.error()));
    auto account = read_data(*kind, items[1]);
    if (!account) return account;
    if (const JsonError* broken = node.syntax_error()) return std::unexpected(*broken);
    return account;
  }
  if (!node.is_object()) return std::unexpected(node.invalid_type(account::kAccountEnum));

  // In document order; a record that comes before its kind waits for it.
  std::optional<AccountKind> kind;
  // The "data" node seen so far, held until a "type" member arrives.
  const JsonNode* waiting = nullptr;
  // Set once the record has been read; it stays empty if "data" never came.
  std::optional<std::expected<Account, JsonError>> account;
  for (const auto& member : node.members()) {
    bool is_type = member.key == "type";
    if (!is_type && member.key != "data") {
      // Other keys are skipped, but a syntax fault inside one still fails the read, as in
      // {"data":{},"other":[1 2]}.
      if (const JsonError* broken = member.value.syntax_error()) return std::unexpected(*broken);
      continue;
    }
    // A repeated "type" or "data" fails at the end of its key, before its value is looked at.
    if (is_type ? kind.has_value() : waiting != nullptr) {
      return std::unexpected(
          JsonError{fmt::format("duplicate field `{}`", member.key), member.after_key});
    }
    if (is_type) {
      auto k = kind_of(member.value);
      if (!k) return std::unexpected(std::move(k.error()));
      kind = *k;
    } else {
      waiting = &member.value;
    }
    // Runs once, on whichever of the two members comes second; the duplicate check keeps it from
    // running again.
    if (kind && waiting) {
      account = read_data(*kind, *waiting);
      if (!*account) return *account;
    }
  }
  // The checks run in this order, all placed at the object's end: syntax fault, then missing type,
  // then missing data; so {} reports the missing type.
  if (const JsonError* broken = node.syntax_error()) return std::unexpected(*broken);
  if (!kind) return std::unexpected(JsonError{"missing field `type`", node.end()});
  if (!account) return std::unexpected(JsonError{"missing field `data`", node.end()});
  return *account;
}

// Takes the same two shapes but without positions; in the table form any other keys are ignored,
// and a missing "data" is reported only after the kind parses.
std::expected<Account, std::string> toml::Reader<Account>::read(const Value& value) {
  const Value* type = nullptr;
  const Value* data = nullptr;
  if (const Array* pair = value.as_array()) {
    if (pair->size() != 2) {
      return std::unexpected(fmt::format("invalid length {}, expected {} with 2 elements",
                                         pair->size(), account::kAccountEnum));
    }
    type = &(*pair)[0];
    data = &(*pair)[1];
  } else if (const Table* entry = value.as_table()) {
    type = entry->find("type");
    if (!type) return std::unexpected("missing field `type`");
    data = entry->find("data");
  } else {
    return std::unexpected(invalid_type_text(value, account::kAccountEnum));
  }
  const std::string* tag = type->as_string();
  if (!tag) return std::unexpected(invalid_type_text(*type, "variant identifier"));
  auto kind = account::account_kind_from_str(*tag);
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (!data) return std::unexpected("missing field `data`");
  return account::with_record_type(*kind, [&]<class R>() -> std::expected<Account, std::string> {
    return Reader<R>::read(*data);
  });
}

// Writes the same table shape the TOML reader takes, with the kind name under "type" and the
// record under "data".
toml::Value toml::Writer<Account>::write(const Account& account) {
  Table entry;
  entry.insert("type", std::string(account::account_kind_name(account::account_kind(account))));
  entry.insert("data", std::visit([](const auto& record) { return to_value(record); }, account));
  return entry;
}

}  // namespace brask::shared
