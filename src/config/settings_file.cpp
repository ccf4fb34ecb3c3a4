#include "config/settings_file.hpp"

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <optional>

#include "config/account_entry.hpp"
#include "config/config_toml.hpp"
#include "config/log_targets.hpp"
#include "log/log.hpp"
#include "shared/files.hpp"
#include "shared/picture.hpp"
#include "shared/toml_fields.hpp"
#include "shared/utf8.hpp"

namespace brask::config {
namespace {

// The file holds sealed tokens of the selected account.
constexpr auto kSettingsMode = static_cast<std::filesystem::perms>(0600);

ConfigError io_error(const std::error_code& ec) {
  return {ConfigError::Kind::Io, shared::os_error_text(ec)};
}

// The selected account of the file on disk as it stands (tokens sealed) when its tokens cannot be
// opened: its key is gone. It is kept until another account is chosen, so a key that comes
// back brings the account back.
std::optional<account::Account> sealed_account_on_disk(const shared::StoreContent& found,
                                                       const std::filesystem::path& root) {
  if (!found.text) return std::nullopt;
  auto document = shared::toml::parse(*found.text);
  if (!document) return std::nullopt;
  const auto* entry = document->find("current_account");
  if (!entry) return std::nullopt;
  auto account = shared::toml::Reader<account::Account>::read(*entry);
  if (!account || account_tokens_open(*account, root)) return std::nullopt;
  return std::move(*account);
}

// The text that replaces `found`.
std::expected<std::string, ConfigError> config_text(const folder::DataLocation& location,
                                                    const shared::StoreContent& found,
                                                    const Config& given) {
  const Config* config = &given;
  Config keeping;
  if (!given.current_account) {
    if (auto kept = sealed_account_on_disk(found, location.root)) {
      keeping = given;
      keeping.current_account = std::move(kept);
      config = &keeping;
    }
  }
  return config_to_toml(*config, location.root);
}

// The settings of the file found: none for a missing file; for a damaged one (unreadable, not
// UTF-8, not the settings' TOML), why it is damaged.
std::optional<std::expected<Config, std::string_view>> read_found(
    const shared::StoreContent& found, const std::filesystem::path& root) {
  if (found.missing()) return std::nullopt;
  if (!found.text || !shared::is_valid_utf8(*found.text)) {
    return std::unexpected("Could not read config file, reset it");
  }
  auto config = parse_config_toml(*found.text, root);
  if (!config) return std::unexpected("Config file is not a toml file, reset it");
  return std::move(*config);
}

// What a change does when its text cannot be written: fail (a save, a reset), or answer the
// settings it decided on (a load: a full or read-only data folder must not lock the player out
// of the launcher that could free it; the settings read, or the defaults that stand in for a
// missing or damaged file, with a warning that they could not be written).
enum class WhenUnwritten { fail, answer_anyway };

// Every read and rewrite of the file goes through here, so that a save in this process or another
// on the same data folder never meets a load's rewrite half way. `decide` answers the record to
// write for the file it finds (an error: nothing is written).
std::expected<Config, ConfigError> change_config(
    const folder::DataLocation& location,
    const std::function<std::expected<Config, ConfigError>(const shared::StoreContent& found,
                                                           bool& broken)>& decide,
    WhenUnwritten unwritten = WhenUnwritten::fail) {
  static shared::StoreMutex in_process;
  std::expected<Config, ConfigError> result = std::unexpected(ConfigError{});
  bool decided = false;
  bool as_read = false;
  auto choose = [&](const shared::StoreContent& found, bool& broken) {
    decided = true;
    result = decide(found, broken);
    as_read = result && found.text && !broken;
  };
  auto changed = shared::change_store(
      {location.config, in_process, shared::kSettingsFileCap, kSettingsMode},
      [&](const shared::StoreContent& found) {
        bool broken = false;
        choose(found, broken);
        if (!result) return shared::StoreChange{};
        // A broken file is set aside whole: nothing of it carries over into the defaults.
        auto text = config_text(location, broken ? shared::StoreContent{} : found, *result);
        if (!text) {
          result = std::unexpected(text.error());
          return shared::StoreChange{};
        }
        return shared::StoreChange{std::move(*text), broken};
      });
  auto unwritten_error = [&] {
    return std::unexpected(ConfigError{ConfigError::Kind::Io, changed.error().message});
  };
  std::optional<std::filesystem::path> set_aside;
  if (changed) {
    set_aside = changed->set_aside;
  } else {
    if (unwritten == WhenUnwritten::fail) return unwritten_error();
    // Where the folder refuses even the lock file no one can be changing the settings there:
    // they are read without the lock, and a damaged file is kept aside if the folder still
    // allows a rename.
    if (!decided && shared::refuses_writes(changed.error().code)) {
      bool broken = false;
      choose(shared::read_store(location.config, shared::kSettingsFileCap), broken);
      if (broken) {
        auto now = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::system_clock::now().time_since_epoch());
        if (auto kept = shared::move_aside_corrupt(location.config, now.count())) set_aside = *kept;
      }
    }
    if (!decided || !result) return unwritten_error();
    if (as_read) {
      log::warn(log_targets::kConfig, "Could not rewrite the settings file: {}",
                changed.error().message);
    } else {
      log::warn(log_targets::kConfig, "Using the default settings, which cannot be kept: {}",
                changed.error().message);
    }
  }
  // The user's old settings are kept aside, never silently replaced by the defaults.
  if (set_aside) {
    log::warn(log_targets::kConfig, "Kept the old settings file as {}", set_aside->string());
  }
  return result;
}

}  // namespace

std::expected<Config, ConfigError> reset_config_file(const folder::DataLocation& location) {
  return change_config(
      location, [](const shared::StoreContent&, bool&) -> std::expected<Config, ConfigError> {
        return default_config();
      });
}

std::expected<Config, ConfigError> load_config_file(const folder::DataLocation& location,
                                                    shared::ProxyFlag& proxy) {
  auto result = change_config(
      location,
      [&](const shared::StoreContent& found, bool& broken) -> std::expected<Config, ConfigError> {
        auto read = read_found(found, location.root);
        if (!read) {
          log::info(log_targets::kConfig, "No config file, using default config");
          return default_config();
        }
        if (!*read) {
          log::error(log_targets::kConfig, "{}", read->error());
          broken = true;
          return default_config();
        }
        return std::move(**read);
      },
      WhenUnwritten::answer_anyway);
  if (result) {
    log::info(log_targets::kConfig, "Loaded config from file");
    proxy.set_if_unset(result->download.use_system_proxy);
  }
  return result;
}

std::expected<void, ConfigError> save_config_file(const folder::DataLocation& location,
                                                  const Config& config) {
  auto saved = change_config(
      location,
      [&](const shared::StoreContent& found, bool& broken) -> std::expected<Config, ConfigError> {
        // A damaged file that a load could not set aside (the disk refused it then) is set aside
        // now rather than overwritten.
        auto read = read_found(found, location.root);
        broken = read && !*read;
        return config;
      });
  if (!saved) return std::unexpected(saved.error());
  log::debug(log_targets::kConfig, "Saved config to file");
  return {};
}

std::expected<std::string, ConfigError> set_background_image(const folder::DataLocation& location,
                                                             const std::filesystem::path& source) {
  // The copy is the launcher's own, readable by the user alone whatever the source allowed: the
  // page may show it through the asset protocol.
  auto copied = shared::copy_picture(source, location.root / kBackgroundImage,
                                     static_cast<std::filesystem::perms>(0600));
  if (!copied && copied.error().not_a_picture) {
    return std::unexpected(ConfigError{
        ConfigError::Kind::Io,
        "the background image must be a PNG, JPEG, GIF or WebP picture: " + source.string()});
  }
  if (!copied) {
    if (copied.error().error == std::make_error_code(std::errc::invalid_argument)) {
      return std::unexpected(
          ConfigError{ConfigError::Kind::Io,
                      "the source path is neither a regular file nor a symlink to a regular file"});
    }
    return std::unexpected(io_error(copied.error().error));
  }
  return std::string(kBackgroundImage);
}

std::expected<void, ConfigError> remove_background_image(const folder::DataLocation& location) {
  auto path = location.root / kBackgroundImage;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  std::error_code ec;
  std::filesystem::remove(path, ec);
  if (ec) return std::unexpected(io_error(ec));
  return {};
}

}  // namespace brask::config
