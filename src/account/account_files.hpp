#pragma once

// The stored accounts: one JSON array of records per kind in the accounts folder, in list order
// (`offline.json` compact, the two others pretty). Nothing is cached: every operation reads its
// file anew and every change rewrites it whole, atomically and with mode 0600. Tokens are stored
// sealed (`shared::protect`); the records handed out always carry them plain.
//
// A missing file is an empty list. A file that does not read as a list of its records (junk, cut
// short, wrong types, a pipe or a folder in its place) reads as an empty list with a Warn line;
// before a change replaces it, it is kept as "<name>.corrupt-<unix seconds>" with another.
//
// Tokens sealed under another key (a restored backup, a copied home folder) are answered empty,
// with a Warn line naming the account, and written back exactly as they were read by every
// change, also when the caller hands the account back with the empty tokens it was given.

#include <expected>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <vector>

#include "account/error.hpp"
#include "account/records.hpp"
#include "shared/files.hpp"

namespace brask::account {

inline constexpr std::string_view kMicrosoftAccountsFile = "microsoft.json";
inline constexpr std::string_view kOfflineAccountsFile = "offline.json";
inline constexpr std::string_view kYggdrasilAccountsFile = "yggdrasil-accounts.json";

// One lock per file, held across a change's load, change and save, so that changes made at the
// same time (an add while a refresh writes) never lose one another's entries; together with the
// file lock beside each file (`shared::StoreLock`), also changes of another launcher process on
// the same data folder. Loads take none: a file is replaced by a rename, so a load sees either
// the old list or the new one.
struct AccountFileLocks {
  shared::StoreMutex microsoft;
  shared::StoreMutex offline;
  shared::StoreMutex yggdrasil;
};

// The list operations on the three files. Keys are compared as values: UUIDs by their bytes,
// texts byte for byte. Where a file holds a key more than once (written by hand), get takes the
// first entry and the other operations every matching one.
class AccountFiles {
 public:
  // `folder`: the accounts folder; `key_folder`: the folder of the protection key (the data root).
  AccountFiles(std::filesystem::path folder, std::filesystem::path key_folder,
               AccountFileLocks& locks);

  // Never creates the folder.
  std::expected<std::vector<OfflineAccount>, AccountError> load_offline_accounts() const;
  std::expected<void, AccountError> save_offline_accounts(
      const std::vector<OfflineAccount>& accounts) const;
  // Removes every entry with the account's `uuid` and appends the account.
  std::expected<void, AccountError> add_offline_account(OfflineAccount account) const;
  std::expected<OfflineAccount, AccountError> get_offline_account(const Uuid& uuid) const;
  // Replaces, in place, every entry with the account's own `uuid`; saves even when none matched.
  std::expected<void, AccountError> update_offline_account(const OfflineAccount& account) const;
  std::expected<void, AccountError> delete_offline_account(const Uuid& uuid) const;

  // Creates the folder when it is missing (so do the other Microsoft and server operations).
  std::expected<std::vector<MicrosoftAccount>, AccountError> load_microsoft_accounts() const;
  std::expected<void, AccountError> save_microsoft_accounts(
      const std::vector<MicrosoftAccount>& accounts) const;
  // Keyed by the profile's `uuid`.
  std::expected<void, AccountError> add_microsoft_account(MicrosoftAccount account) const;
  std::expected<MicrosoftAccount, AccountError> get_microsoft_account(const Uuid& uuid) const;
  std::expected<void, AccountError> update_microsoft_account(const Uuid& uuid,
                                                             const MicrosoftAccount& account) const;
  std::expected<void, AccountError> delete_microsoft_account(const Uuid& uuid) const;

  std::expected<std::vector<YggdrasilAccount>, AccountError> load_yggdrasil_accounts() const;
  std::expected<void, AccountError> save_yggdrasil_accounts(
      const std::vector<YggdrasilAccount>& accounts) const;
  // Replaces every entry of the same server and game profile (`api_root`, profile `name` and
  // `id`), whatever its identifier, and appends the account.
  std::expected<void, AccountError> add_yggdrasil_account(YggdrasilAccount account) const;
  // Get, update and delete are keyed by `identifier`.
  std::expected<YggdrasilAccount, AccountError> get_yggdrasil_account(const Uuid& key) const;
  std::expected<void, AccountError> update_yggdrasil_account(const Uuid& key,
                                                             const YggdrasilAccount& account) const;
  std::expected<void, AccountError> delete_yggdrasil_account(const Uuid& identifier) const;

 private:
  std::filesystem::path folder_;
  std::filesystem::path key_folder_;
  AccountFileLocks* locks_;
};

}  // namespace brask::account
