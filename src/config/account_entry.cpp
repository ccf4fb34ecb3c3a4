/*
 * Thin wrappers that open or seal an account's token fields with the key in a folder, each going
 * through account::token_fields; a token that fails to open is logged as a warning and yields no
 * account, while a sealing failure is returned to the caller.
 */
#include "config/account_entry.hpp"

#include "config/log_targets.hpp"
#include "log/log.hpp"

namespace brask::config {

std::optional<account::Account> open_account_tokens(account::Account account,
                                                    const std::filesystem::path& key_folder) {
  if (auto opened = account::open_tokens(account::token_fields(account), key_folder); !opened) {
    log::warn(log_targets::kConfig,
              "The tokens of the selected account cannot be unprotected ({}); no account is "
              "selected",
              opened.error());
    return std::nullopt;
  }
  return account;
}

bool account_tokens_open(account::Account account, const std::filesystem::path& key_folder) {
  return account::open_tokens(account::token_fields(account), key_folder).has_value();
}

std::expected<void, std::string> seal_account_tokens(account::Account& account,
                                                     const std::filesystem::path& key_folder) {
  return account::seal_tokens(account::token_fields(account), key_folder);
}

}  // namespace brask::config
