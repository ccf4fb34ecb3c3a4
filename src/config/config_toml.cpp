#include "config/config_toml.hpp"

#include "config/account_entry.hpp"
#include "config/log_targets.hpp"
#include "log/log.hpp"
#include "shared/toml_fields.hpp"

namespace brask::config {
namespace {

// A `language` that is not text (written by hand or by another program) stands for no choice,
// the system's language: that key alone is dropped, never every other setting with it.
void drop_language_of_another_type(shared::toml::Table& document) {
  const auto* language = document.find("language");
  if (!language || language->as_string()) return;
  log::warn(log_targets::kConfig, "The language in the settings file is not text; it is ignored");
  shared::toml::Table kept;
  for (const auto& entry : document.entries()) {
    if (entry.key != "language") kept.insert(entry.key, entry.value);
  }
  document = std::move(kept);
}

}  // namespace

std::expected<Config, ConfigError> parse_config_toml(std::string_view text,
                                                     const std::filesystem::path& key_folder) {
  auto fail = [](std::string message) {
    return std::unexpected(ConfigError{ConfigError::Kind::TomlDeserialize, std::move(message)});
  };
  auto document = shared::toml::parse(text);
  if (!document) return fail(document.error());
  drop_language_of_another_type(*document);
  auto config = shared::toml::Reader<Config>::read(shared::toml::Value(std::move(*document)));
  if (!config) return fail(config.error());
  if (config->current_account) {
    config->current_account = open_account_tokens(std::move(*config->current_account), key_folder);
  }
  return std::move(*config);
}

std::expected<std::string, ConfigError> config_to_toml(const Config& c,
                                                       const std::filesystem::path& key_folder) {
  auto fail = [](std::string message) {
    return std::unexpected(ConfigError{ConfigError::Kind::TomlSerialize, std::move(message)});
  };
  Config sealed = c;
  if (sealed.current_account) {
    auto r = seal_account_tokens(*sealed.current_account, key_folder);
    if (!r) return fail(r.error());
  }
  // Sections go in the order of the record's keys; the writer moves every table below the plain
  // keys, which gives the file's layout.
  auto text = shared::toml::write(shared::toml::to_table(sealed));
  if (!text) return fail(text.error());
  return std::move(*text);
}

}  // namespace brask::config
