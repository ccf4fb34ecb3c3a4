// The stored accounts: the three account files (JSON lists, tokens sealed or, written by hand,
// plain) and the account entries of config.toml. Accounts that read must write and read back.
//
// Parser sources (for the coverage figure): src/account/records.cpp

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "account/records.hpp"
#include "fuzz_target.hpp"
#include "key_folder.hpp"
#include "shared/json_write.hpp"
#include "shared/strict_json.hpp"
#include "shared/toml.hpp"
#include "shared/toml_fields.hpp"

namespace brask::fuzz::account_files_target {

using namespace brask::account;

// As the account files do: read the list, open its tokens, then write it again with them sealed
// and check that the written file reads.
template <class R>
void round_trip(std::string_view text) {
  auto accounts = brask::shared::read_json_text<std::vector<R>>(text);
  if (!accounts) return;
  const auto& keys = brask::fuzz::key_folder();
  for (R& account : *accounts) {
    auto tokens = token_fields(account);
    if (!open_tokens(tokens, keys)) {
      for (std::string* token : tokens) token->clear();
    }
  }
  for (R& account : *accounts) {
    if (!seal_tokens(token_fields(account), keys)) return;
  }
  std::string written;
  try {
    written = brask::shared::to_json(*accounts).dump(2);
  } catch (const brask::Json::exception&) {
    return;  // text that is not UTF-8: the file keeps its old content
  }
  if (!brask::shared::read_json_text<std::vector<R>>(written)) {
    std::fprintf(stderr, "written accounts do not read again:\n%s\n", written.c_str());
    std::abort();
  }
}

// The input: a byte choosing the file, then its text.
int test_one_input(const std::uint8_t* data, std::size_t size) {
  brask::fuzz::InputParts input(brask::fuzz::as_text(data, size));
  auto choice = input.choice() % 4;
  auto text = input.rest();
  switch (choice) {
    case 0:
      round_trip<OfflineAccount>(text);
      break;
    case 1:
      round_trip<MicrosoftAccount>(text);
      break;
    case 2:
      round_trip<YggdrasilAccount>(text);
      break;
    default: {
      // An account entry of config.toml.
      auto table = brask::shared::toml::parse(text);
      if (!table) break;
      if (const auto* value = table->find("account")) {
        (void)brask::shared::toml::Reader<Account>::read(*value);
      }
      break;
    }
  }
  return 0;
}

}  // namespace brask::fuzz::account_files_target

BRASK_FUZZ_TARGET(account_files);
