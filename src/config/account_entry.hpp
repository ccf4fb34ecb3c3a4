#pragma once

// The selected account in config.toml: the table `current_account` with `type` and the sub-table
// `data`. Token fields are stored sealed (`shared::protect`), never in clear; plain tokens of a
// hand-written file are still read and sealed at the next write.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "account/records.hpp"

namespace brask::config {

// The account read from `current_account` with its sealed tokens opened with the key in
// `key_folder`. A token that cannot be opened (the key was lost) leaves no account selected, with
// a Warn line, rather than failing the whole settings file.
std::optional<account::Account> open_account_tokens(account::Account account,
                                                    const std::filesystem::path& key_folder);

// Whether every sealed token of the account opens with the key in `key_folder`.
bool account_tokens_open(account::Account account, const std::filesystem::path& key_folder);

// Seals the account's token fields with the key in `key_folder`, before it is written. Fails
// when a token cannot be sealed.
std::expected<void, std::string> seal_account_tokens(account::Account& account,
                                                     const std::filesystem::path& key_folder);

}  // namespace brask::config
