#include "config/account_entry.hpp"

#include <vector>

#include "log/log.hpp"
#include "shared/protect.hpp"

namespace brask::config {
namespace {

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

bool account_tokens_open(account::Account account, const std::filesystem::path& key_folder) {
  for (std::string* token : token_fields(account)) {
    if (shared::is_protected(*token) && !shared::unprotect(*token, key_folder)) return false;
  }
  return true;
}

std::expected<void, std::string> seal_account_tokens(account::Account& account,
                                                     const std::filesystem::path& key_folder) {
  for (std::string* token : token_fields(account)) {
    // An entry kept as it was read (its key is missing) is sealed already.
    if (shared::is_protected(*token)) continue;
    auto sealed = shared::protect(*token, key_folder);
    if (!sealed) return std::unexpected(sealed.error());
    *token = std::move(*sealed);
  }
  return {};
}

}  // namespace brask::config
