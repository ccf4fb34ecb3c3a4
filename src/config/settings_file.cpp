#include "config/settings_file.hpp"

#include <sys/stat.h>

#include <chrono>
#include <mutex>

#include "config/account_entry.hpp"
#include "config/config_toml.hpp"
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
std::optional<account::Account> sealed_account_on_disk(const folder::DataLocation& location) {
  auto text = shared::read_file(location.config, shared::kSettingsFileCap);
  if (!text) return std::nullopt;
  auto document = shared::toml::parse(*text);
  if (!document) return std::nullopt;
  const auto* entry = document->find("current_account");
  if (!entry) return std::nullopt;
  auto account = shared::toml::Reader<account::Account>::read(*entry);
  if (!account || account_tokens_open(*account, location.root)) return std::nullopt;
  return std::move(*account);
}

std::expected<void, ConfigError> write_config(const folder::DataLocation& location,
                                              const Config& given) {
  const Config* config = &given;
  Config keeping;
  if (!given.current_account) {
    if (auto kept = sealed_account_on_disk(location)) {
      keeping = given;
      keeping.current_account = std::move(kept);
      config = &keeping;
    }
  }
  auto text = config_to_toml(*config, location.root);
  if (!text) return std::unexpected(text.error());
  if (auto r = shared::atomic_write(location.config, *text, kSettingsMode); !r) {
    return std::unexpected(io_error(r.error()));
  }
  return {};
}

// Held across every read and rewrite of the file, so that a save in this process or another on
// the same data folder never meets a load's rewrite half way.
std::expected<shared::StoreLock, ConfigError> lock_config(const folder::DataLocation& location) {
  static std::mutex in_process;
  auto held = shared::StoreLock::acquire(in_process, location.config);
  if (!held) return std::unexpected(io_error(held.error()));
  return std::move(*held);
}

long long unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::expected<Config, ConfigError> write_defaults(const folder::DataLocation& location) {
  Config config = default_config();
  if (auto r = write_config(location, config); !r) return std::unexpected(r.error());
  return config;
}

// The user's old settings are kept aside, never silently replaced by the defaults.
std::expected<Config, ConfigError> replace_broken(const folder::DataLocation& location) {
  auto kept = shared::move_aside_corrupt(location.config, unix_now());
  if (!kept) return std::unexpected(io_error(kept.error()));
  log::warn("config", "Kept the old settings file as {}", kept->string());
  return write_defaults(location);
}

}  // namespace

std::expected<Config, ConfigError> reset_config_file(const folder::DataLocation& location) {
  auto lock = lock_config(location);
  if (!lock) return std::unexpected(lock.error());
  return write_defaults(location);
}

std::expected<Config, ConfigError> load_config_file(const folder::DataLocation& location,
                                                    shared::ProxyFlag& proxy) {
  auto result = [&]() -> std::expected<Config, ConfigError> {
    auto lock = lock_config(location);
    if (!lock) return std::unexpected(lock.error());
    struct stat st {};
    if (::stat(location.config.c_str(), &st) != 0) {
      log::info("config", "No config file, using default config");
      return write_defaults(location);
    }
    auto text = shared::read_file(location.config, shared::kSettingsFileCap);
    if (!text || !shared::is_valid_utf8(*text)) {
      log::error("config", "Could not read config file, reset it");
      return replace_broken(location);
    }
    auto config = parse_config_toml(*text, location.root);
    if (!config) {
      log::error("config", "Config file is not a toml file, reset it");
      return replace_broken(location);
    }
    if (auto r = write_config(location, *config); !r) return std::unexpected(r.error());
    log::info("config", "Loaded config from file");
    return config;
  }();
  if (result) proxy.set_if_unset(result->download.use_system_proxy);
  return result;
}

std::expected<void, ConfigError> save_config_file(const folder::DataLocation& location,
                                                  const Config& config) {
  auto lock = lock_config(location);
  if (!lock) return std::unexpected(lock.error());
  if (auto r = write_config(location, config); !r) return r;
  log::debug("config", "Saved config to file");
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
