#include "account/account_files.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "account/log_targets.hpp"
#include "log/log.hpp"
#include "shared/files.hpp"
#include "shared/json_write.hpp"
#include "shared/protect.hpp"
#include "shared/strict_json.hpp"
#include "shared/utf8.hpp"

namespace brask::account {
namespace {

using Kind = AccountError::Kind;

// Far above what any number of accounts with embedded skins takes.
constexpr std::size_t kMaxAccountFileBytes = 64u << 20;
// The files hold sealed tokens.
constexpr auto kAccountFileMode = static_cast<std::filesystem::perms>(0600);

const Uuid& offline_key(const OfflineAccount& a) { return a.uuid; }
const Uuid& microsoft_key(const MicrosoftAccount& a) { return a.profile.uuid; }
const Uuid& yggdrasil_key(const YggdrasilAccount& a) { return a.identifier; }

// A file that does not read as a list of its records lists as empty, with a warning, and is kept
// aside before the next change writes a new one: a damaged file must neither block the accounts
// of its kind nor be lost.
template <class R>
struct FileKind;

template <>
struct FileKind<OfflineAccount> {
  static constexpr std::string_view name = kOfflineAccountsFile;
  static constexpr bool pretty = false;
  static constexpr bool makes_folder = false;
  static const Uuid& key(const OfflineAccount& a) { return offline_key(a); }
};

template <>
struct FileKind<MicrosoftAccount> {
  static constexpr std::string_view name = kMicrosoftAccountsFile;
  static constexpr bool pretty = true;
  static constexpr bool makes_folder = true;
  static const Uuid& key(const MicrosoftAccount& a) { return microsoft_key(a); }
};

template <>
struct FileKind<YggdrasilAccount> {
  static constexpr std::string_view name = kYggdrasilAccountsFile;
  static constexpr bool pretty = true;
  static constexpr bool makes_folder = true;
  static const Uuid& key(const YggdrasilAccount& a) { return yggdrasil_key(a); }
};

// One account file and what its operations need.
struct FileAt {
  const std::filesystem::path& folder;
  const std::filesystem::path& key_folder;
  shared::StoreMutex& lock;
};

template <class R>
struct Content {
  // Tokens opened; those of an account in `sealed` stay as they were read.
  std::vector<R> accounts;
  // The accounts whose tokens cannot be opened with the key at hand (a restored backup, a copied
  // home folder), as read: written back unchanged so that the right key brings them back.
  std::vector<R> sealed;
  // Why a file that is there does not read as a list of records.
  std::optional<AccountError> fault;
};

std::expected<void, AccountError> create_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(AccountError::io(ec));
  return {};
}

// Opens the tokens of every account. Those of an account that cannot be opened are left sealed,
// all of them, so the account can be written back byte for byte.
template <class R>
void open_account_tokens(Content<R>& content, const FileAt& at) {
  for (R& account : content.accounts) {
    R opened = account;
    auto result = open_tokens(token_fields(opened), at.key_folder);
    if (result) {
      account = std::move(opened);
      continue;
    }
    content.sealed.push_back(account);
    log::warn(log_targets::kAccountFiles,
              "The tokens of the account {} ({}) in {} cannot be unprotected ({}); it is listed "
              "without them and kept as it is stored",
              account_player_name(Account{account}), FileKind<R>::key(account).to_string(),
              FileKind<R>::name, result.error());
  }
}

// The list of a file as it was found (`found`: read under the file's lock for a change).
template <class R>
Content<R> content_of(const FileAt& at, const shared::StoreContent& found) {
  if (found.missing()) return Content<R>{};
  auto fault = [](AccountError error) { return Content<R>{{}, {}, std::move(error)}; };
  if (!found.text) return fault(AccountError::io(found.error));
  if (auto broken = shared::find_utf8_fault(*found.text)) {
    return fault(AccountError::with_text(Kind::Io, broken->text()));
  }
  auto accounts = shared::read_json_text<std::vector<R>>(*found.text);
  if (!accounts) return fault(AccountError::with_text(Kind::JsonParse, accounts.error().text()));
  Content<R> content{std::move(*accounts), {}, std::nullopt};
  open_account_tokens(content, at);
  return content;
}

template <class R>
std::expected<Content<R>, AccountError> read_content(const FileAt& at) {
  if constexpr (FileKind<R>::makes_folder) {
    if (auto made = create_folder(at.folder); !made) return std::unexpected(made.error());
  }
  return content_of<R>(at, shared::read_store(at.folder / FileKind<R>::name, kMaxAccountFileBytes));
}

// The accounts as answered: a token that stays sealed is answered empty.
template <class R>
std::expected<std::vector<R>, AccountError> load(const FileAt& at) {
  auto content = read_content<R>(at);
  if (!content) return std::unexpected(std::move(content.error()));
  if (content->fault) {
    // The reader's text may quote a value of the file, a token among them: only the kind is told.
    log::warn(log_targets::kAccountFiles,
              "The account file {} cannot be read ({}); it is listed as empty",
              (at.folder / FileKind<R>::name).string(),
              content->fault->kind == Kind::JsonParse ? "not a list of accounts"
                                                      : content->fault->message);
  }
  for (R& account : content->accounts) {
    for (std::string* token : token_fields(account)) {
      if (shared::is_protected(*token)) token->clear();
    }
  }
  return std::move(content->accounts);
}

// An account of the changed list that is one whose tokens could not be opened, and that comes
// without tokens (the caller saw them empty), keeps the sealed ones: an empty token never
// replaces one that the right key would open.
template <class R>
void keep_sealed_tokens(std::vector<R>& accounts, std::vector<R>& sealed) {
  for (R& account : accounts) {
    auto stored = std::ranges::find_if(
        sealed, [&](const R& s) { return FileKind<R>::key(s) == FileKind<R>::key(account); });
    if (stored == sealed.end()) continue;
    auto tokens = token_fields(account);
    auto kept = token_fields(*stored);
    for (size_t i = 0; i < tokens.size(); ++i) {
      if (tokens[i]->empty()) *tokens[i] = *kept[i];
    }
  }
}

// The list's text with its tokens sealed.
template <class R>
std::expected<std::string, AccountError> sealed_text(const FileAt& at, std::vector<R> accounts) {
  for (R& account : accounts) {
    if (auto sealed = seal_tokens(token_fields(account), at.key_folder); !sealed) {
      return std::unexpected(AccountError::with_text(Kind::Io, std::move(sealed.error())));
    }
  }
  try {
    return shared::to_json(accounts).dump(FileKind<R>::pretty ? 2 : -1);
  } catch (const Json::exception& e) {
    return std::unexpected(AccountError::with_text(Kind::JsonParse, e.what()));
  }
}

// Load, change and save under the file's lock, which another launcher process on the same data
// folder honours too; a damaged file in the way is kept aside first.
template <class R, class Change>
std::expected<void, AccountError> change(const FileAt& at, Change&& apply) {
  if (auto made = create_folder(at.folder); !made) return made;
  auto path = at.folder / FileKind<R>::name;
  std::expected<void, AccountError> result;
  auto changed =
      shared::change_store({path, at.lock, kMaxAccountFileBytes, kAccountFileMode},
                           [&](const shared::StoreContent& found) -> shared::StoreChange {
                             auto content = content_of<R>(at, found);
                             apply(content.accounts);
                             keep_sealed_tokens(content.accounts, content.sealed);
                             auto text = sealed_text<R>(at, std::move(content.accounts));
                             if (!text) {
                               result = std::unexpected(std::move(text.error()));
                               return {};
                             }
                             return {std::move(*text), content.fault.has_value()};
                           });
  if (!changed) return std::unexpected(AccountError::with_text(Kind::Io, changed.error().message));
  if (changed->set_aside) {
    log::warn(log_targets::kAccountFiles, "The account file {} could not be read; kept it as {}",
              path.string(), changed->set_aside->string());
  }
  return result;
}

template <class R>
std::expected<void, AccountError> save(const FileAt& at, const std::vector<R>& accounts) {
  return change<R>(at, [&](std::vector<R>& list) { list = accounts; });
}

// Matched entries leave; the account goes to the end.
template <class R, class Same>
std::expected<void, AccountError> add(const FileAt& at, R account, Same same) {
  return change<R>(at, [&](std::vector<R>& list) {
    std::erase_if(list, [&](const R& stored) { return same(stored, account); });
    list.push_back(std::move(account));
  });
}

template <class R, class KeyOf>
std::expected<R, AccountError> get(const FileAt& at, const Uuid& key, KeyOf key_of) {
  auto list = load<R>(at);
  if (!list) return std::unexpected(std::move(list.error()));
  auto found = std::ranges::find_if(*list, [&](const R& stored) { return key_of(stored) == key; });
  if (found == list->end()) return std::unexpected(AccountError::not_found(key));
  return std::move(*found);
}

template <class R, class KeyOf>
std::expected<void, AccountError> update(const FileAt& at, const Uuid& key, const R& account,
                                         KeyOf key_of) {
  return change<R>(at, [&](std::vector<R>& list) {
    for (R& stored : list) {
      if (key_of(stored) == key) stored = account;
    }
  });
}

template <class R, class KeyOf>
std::expected<void, AccountError> remove(const FileAt& at, const Uuid& key, KeyOf key_of) {
  return change<R>(at, [&](std::vector<R>& list) {
    std::erase_if(list, [&](const R& stored) { return key_of(stored) == key; });
  });
}

}  // namespace

AccountFiles::AccountFiles(std::filesystem::path folder, std::filesystem::path key_folder,
                           AccountFileLocks& locks)
    : folder_(std::move(folder)), key_folder_(std::move(key_folder)), locks_(&locks) {}

std::expected<std::vector<OfflineAccount>, AccountError> AccountFiles::load_offline_accounts()
    const {
  return load<OfflineAccount>(FileAt{folder_, key_folder_, locks_->offline});
}

std::expected<void, AccountError> AccountFiles::save_offline_accounts(
    const std::vector<OfflineAccount>& accounts) const {
  return save(FileAt{folder_, key_folder_, locks_->offline}, accounts);
}

std::expected<void, AccountError> AccountFiles::add_offline_account(OfflineAccount account) const {
  return add(FileAt{folder_, key_folder_, locks_->offline}, std::move(account),
             [](const auto& a, const auto& b) { return a.uuid == b.uuid; });
}

std::expected<OfflineAccount, AccountError> AccountFiles::get_offline_account(
    const Uuid& uuid) const {
  return get<OfflineAccount>(FileAt{folder_, key_folder_, locks_->offline}, uuid, offline_key);
}

std::expected<void, AccountError> AccountFiles::update_offline_account(
    const OfflineAccount& account) const {
  return update(FileAt{folder_, key_folder_, locks_->offline}, account.uuid, account, offline_key);
}

std::expected<void, AccountError> AccountFiles::delete_offline_account(const Uuid& uuid) const {
  return remove<OfflineAccount>(FileAt{folder_, key_folder_, locks_->offline}, uuid, offline_key);
}

std::expected<std::vector<MicrosoftAccount>, AccountError> AccountFiles::load_microsoft_accounts()
    const {
  return load<MicrosoftAccount>(FileAt{folder_, key_folder_, locks_->microsoft});
}

std::expected<void, AccountError> AccountFiles::save_microsoft_accounts(
    const std::vector<MicrosoftAccount>& accounts) const {
  return save(FileAt{folder_, key_folder_, locks_->microsoft}, accounts);
}

std::expected<void, AccountError> AccountFiles::add_microsoft_account(
    MicrosoftAccount account) const {
  return add(FileAt{folder_, key_folder_, locks_->microsoft}, std::move(account),
             [](const auto& a, const auto& b) { return a.profile.uuid == b.profile.uuid; });
}

std::expected<MicrosoftAccount, AccountError> AccountFiles::get_microsoft_account(
    const Uuid& uuid) const {
  return get<MicrosoftAccount>(FileAt{folder_, key_folder_, locks_->microsoft}, uuid,
                               microsoft_key);
}

std::expected<void, AccountError> AccountFiles::update_microsoft_account(
    const Uuid& uuid, const MicrosoftAccount& account) const {
  return update(FileAt{folder_, key_folder_, locks_->microsoft}, uuid, account, microsoft_key);
}

std::expected<void, AccountError> AccountFiles::delete_microsoft_account(const Uuid& uuid) const {
  return remove<MicrosoftAccount>(FileAt{folder_, key_folder_, locks_->microsoft}, uuid,
                                  microsoft_key);
}

std::expected<std::vector<YggdrasilAccount>, AccountError> AccountFiles::load_yggdrasil_accounts()
    const {
  return load<YggdrasilAccount>(FileAt{folder_, key_folder_, locks_->yggdrasil});
}

std::expected<void, AccountError> AccountFiles::save_yggdrasil_accounts(
    const std::vector<YggdrasilAccount>& accounts) const {
  return save(FileAt{folder_, key_folder_, locks_->yggdrasil}, accounts);
}

std::expected<void, AccountError> AccountFiles::add_yggdrasil_account(
    YggdrasilAccount account) const {
  return add(FileAt{folder_, key_folder_, locks_->yggdrasil}, std::move(account),
             [](const auto& a, const auto& b) {
               return a.api_root == b.api_root && a.profile.name == b.profile.name &&
                      a.profile.id == b.profile.id;
             });
}

std::expected<YggdrasilAccount, AccountError> AccountFiles::get_yggdrasil_account(
    const Uuid& key) const {
  return get<YggdrasilAccount>(FileAt{folder_, key_folder_, locks_->yggdrasil}, key, yggdrasil_key);
}

std::expected<void, AccountError> AccountFiles::update_yggdrasil_account(
    const Uuid& key, const YggdrasilAccount& account) const {
  return update(FileAt{folder_, key_folder_, locks_->yggdrasil}, key, account, yggdrasil_key);
}

std::expected<void, AccountError> AccountFiles::delete_yggdrasil_account(
    const Uuid& identifier) const {
  return remove<YggdrasilAccount>(FileAt{folder_, key_folder_, locks_->yggdrasil}, identifier,
                                  yggdrasil_key);
}

}  // namespace brask::account
