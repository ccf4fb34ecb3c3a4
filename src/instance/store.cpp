/*
 * Keeps each instance as a folder named by its id under the instances folder, holding
 * instance.toml, an optional background file and a .install.lock marker. Each public operation
 * first turns the id into a folder with instance_folder, which refuses anything but one plain name
 * staying inside the instances folder. Saves of instance.toml go through write_instance_file.
 * Reads rebuild an Instance from the file plus what stat finds beside it.
 */
#include "instance/store.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "instance/last_played.hpp"
#include "instance/log_targets.hpp"
#include "log/log.hpp"
#include "shared/files.hpp"
#include "shared/paths.hpp"
#include "shared/picture.hpp"
#include "shared/utf8.hpp"
#include "shared/uuid.hpp"

namespace brask::instance {
namespace {

std::expected<std::string, InstanceError> instance_toml_text(const InstanceConfig& config) {
  auto text = write_instance_config(config);
  if (!text)
    return std::unexpected(InstanceError{InstanceError::Kind::TomlSerialize, text.error()});
  return std::move(*text);
}

// Saves of one instance, from this process or another on the same data folder, replace the file
// one after the other.
std::expected<void, InstanceError> write_instance_file(const std::filesystem::path& folder,
                                                       const std::string& text) {
  // A function-local static, so one mutex is shared by every instance and every caller in the
  // process.
  static shared::StoreMutex in_process;
  auto written =
      shared::change_store({folder / "instance.toml", in_process},
                           [&](const shared::StoreContent&) { return shared::StoreChange{text}; });
  if (!written) {
    return std::unexpected(InstanceError{InstanceError::Kind::Io, written.error().message});
  }
  return {};
}

}  // namespace

std::expected<std::filesystem::path, InstanceError> instance_folder(
    const std::filesystem::path& instances, std::string_view id) {
  // An id that is not one plain folder name fails here, before any path is built.
  if (!shared::is_plain_component(id)) {
    return std::unexpected(InstanceError::invalid_input(
        fmt::format("Invalid instance id \"{}\": it must be one plain folder name", id)));
  }
  auto folder = instances / std::string(id);
  // The containment check is run on the joined path as a further guard after the name check.
  if (!shared::is_within(instances, folder)) {
    return std::unexpected(InstanceError::invalid_input(fmt::format(
        "Invalid instance id \"{}\": its folder leads out of the instances folder", id)));
  }
  return folder;
}

Instance assemble_instance(const std::filesystem::path& folder, std::string id,
                           InstanceConfig config) {
  Instance out;
  out.config = std::move(config);
  out.id = std::move(id);
  struct stat st {};
  // installed only asks whether something named .install.lock exists; its content and type are not
  // checked.
  out.installed = ::stat((folder / ".install.lock").c_str(), &st) == 0;
  out.last_played = read_last_played(folder);
  // stat follows links, and S_ISREG requires a regular file at the end, so a directory named
  // background counts as no background.
  out.has_background = ::stat((folder / "background").c_str(), &st) == 0 && S_ISREG(st.st_mode);
  return out;
}

std::expected<InstanceConfig, std::string> read_instance_file(const std::filesystem::path& folder,
                                                              std::size_t max_bytes) {
  // max_bytes bounds the read. OS errors become text, and non-UTF-8 content is refused before it
  // reaches the TOML parser.
  auto text = shared::read_file(folder / "instance.toml", max_bytes);
  if (!text) return std::unexpected(shared::os_error_text(text.error()));
  if (!shared::is_valid_utf8(*text)) return std::unexpected("it is not UTF-8 text");
  return read_instance_config(*text);
}

std::expected<std::string, InstanceError> create_instance(const std::filesystem::path& instances,
                                                          const InstanceConfig& config,
                                                          std::optional<std::string> id) {
  // Without an id, a random v4 UUID names the folder. A given id passes through the same folder
  // check.
  std::string chosen = id ? std::move(*id) : shared::random_uuid_v4();
  auto folder = instance_folder(instances, chosen);
  if (!folder) return std::unexpected(folder.error());
  std::error_code ec;
  // made is false when the folder already existed, and that decides whether the cleanup below may
  // remove it.
  bool made = std::filesystem::create_directories(*folder, ec);
  if (ec) return std::unexpected(InstanceError::io_at(*folder, ec));
  auto text = instance_toml_text(config);
  // A serialization failure is folded into the same expected, so one branch handles every failure
  // and its cleanup.
  auto written = text ? write_instance_file(*folder, *text)
                      : std::expected<void, InstanceError>(std::unexpected(text.error()));
  if (!written) {
    // A folder made for this instance goes again with its lock file: a failed creation leaves
    // nothing the listing or the next attempt would meet. A folder that was there stays.
    if (made) std::filesystem::remove_all(*folder, ec);
    return std::unexpected(written.error());
  }
  log::info(log_targets::kInstance, "Created instance: {}", config.name);
  return chosen;
}

std::expected<void, InstanceError> update_instance(const std::filesystem::path& instances,
                                                   const InstanceConfig& config,
                                                   std::string_view id) {
  auto folder = instance_folder(instances, id);
  if (!folder) return std::unexpected(folder.error());
  auto text = instance_toml_text(config);
  if (!text) return std::unexpected(text.error());
  // No folder is made here: the file is written beside itself, which fails without the folder.
  if (auto written = write_instance_file(*folder, *text); !written) return written;
  log::info(log_targets::kInstance, "Updated instance: {}", config.name);
  return {};
}

std::optional<Instance> get_instance_by_id(const std::filesystem::path& instances,
                                           std::string_view id) {
  auto folder = instance_folder(instances, id);
  if (!folder) return std::nullopt;
  // kStoreFileCap bounds the read. Any failure, from a bad id through a missing folder to
  // unreadable or invalid TOML, collapses to nullopt.
  auto config = read_instance_file(*folder, shared::kStoreFileCap);
  if (!config) return std::nullopt;
  return assemble_instance(*folder, std::string(id), std::move(*config));
}

std::expected<void, InstanceError> delete_instance(const std::filesystem::path& instances,
                                                   std::string_view id) {
  auto folder = instance_folder(instances, id);
  if (!folder) return std::unexpected(folder.error());
  struct stat st {};
  // lstat does not follow a link. A missing instance reports its errno here, whereas remove_all on
  // a missing path would report no error.
  if (::lstat(folder->c_str(), &st) != 0) {
    return std::unexpected(InstanceError::io_at(*folder, {errno, std::system_category()}));
  }
  // remove_all removes a link itself and never descends through one.
  std::error_code ec;
  std::filesystem::remove_all(*folder, ec);
  if (ec) return std::unexpected(InstanceError::io_at(*folder, ec));
  log::info(log_targets::kInstance, "Deleted {}", id);
  return {};
}

std::expected<void, InstanceError> add_background_file(const std::filesystem::path& instances,
                                                       const std::filesystem::path& source,
                                                       std::string_view id) {
  auto folder = instance_folder(instances, id);
  if (!folder) return std::unexpected(folder.error());
  // Only a picture: the path comes from the page, and the page may read the copy back.
  auto copied = shared::copy_picture(source, *folder / "background",
                                     static_cast<std::filesystem::perms>(0600));
  if (copied) return {};
  if (copied.error().not_a_picture) {
    return std::unexpected(InstanceError::invalid_input(fmt::format(
        "The background must be a PNG, JPEG, GIF or WebP picture: {}", source.string())));
  }
  // copy_picture signals a source that is not a regular file with invalid_argument, and that is
  // reported as bad input; other errors are Io.
  if (copied.error().error == std::errc::invalid_argument) {
    return std::unexpected(InstanceError::invalid_input(
        fmt::format("The background must be a regular file: {}", source.string())));
  }
  return std::unexpected(InstanceError::io(copied.error().error));
}

std::expected<std::string, InstanceError> background_path(const std::filesystem::path& instances,
                                                          std::string_view id) {
  auto folder = instance_folder(instances, id);
  if (!folder) return std::unexpected(folder.error());
  // The path is built, not checked: the answer names where the background would be whether or not
  // the file exists.
  return shared::utf8_lossy((*folder / "background").native());
}

std::expected<void, InstanceError> remove_background(const std::filesystem::path& instances,
                                                     std::string_view id) {
  auto folder = instance_folder(instances, id);
  if (!folder) return std::unexpected(folder.error());
  auto background = *folder / "background";
  // Unlike remove_install_lock, removing a background that is not there is an error.
  if (::unlink(background.c_str()) != 0) {
    return std::unexpected(InstanceError::io_at(background, {errno, std::system_category()}));
  }
  return {};
}

std::expected<void, InstanceError> remove_install_lock(const std::filesystem::path& instances,
                                                       std::string_view id) {
  auto folder = instance_folder(instances, id);
  if (!folder) return std::unexpected(folder.error());
  auto marker = *folder / ".install.lock";
  // ENOENT is accepted, so clearing a marker that is already gone succeeds. errno is read straight
  // after unlink, before another call can change it.
  if (::unlink(marker.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(InstanceError::io_at(marker, {errno, std::system_category()}));
  }
  return {};
}

}  // namespace brask::instance
