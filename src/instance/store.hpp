#pragma once

// The instance store: one folder per instance directly inside the data location's `instances`
// folder, named by the instance id and described by its instance.toml. Every operation takes
// the `instances` folder and reads the instance's folder anew; nothing is kept in memory.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "instance/error.hpp"
#include "instance/records.hpp"

namespace brask::instance {

// The folder of the instance `id`: refused (an `Io` error of the invalid-input kind) unless the
// id is one plain folder name and the folder, links resolved, lies inside `instances`. Every
// operation by id goes through here before it touches a file.
std::expected<std::filesystem::path, InstanceError> instance_folder(
    const std::filesystem::path& instances, std::string_view id);

// The `Instance` of a folder whose instance.toml has been read: the install marker, the last
// launch and the background are looked up; failures among them read as false or absent.
Instance assemble_instance(const std::filesystem::path& folder, std::string id,
                           InstanceConfig config);

// Reads and parses the folder's instance.toml, if it is a regular UTF-8 file of at most
// `max_bytes`; otherwise the reason, as text.
std::expected<InstanceConfig, std::string> read_instance_file(const std::filesystem::path& folder,
                                                              std::size_t max_bytes);

// Creates the instance folder (with missing parents) and writes its instance.toml; the id is a
// fresh random UUID when none is given. Answers the id.
std::expected<std::string, InstanceError> create_instance(const std::filesystem::path& instances,
                                                          const InstanceConfig& config,
                                                          std::optional<std::string> id);
// Rewrites instance.toml of an existing instance folder.
std::expected<void, InstanceError> update_instance(const std::filesystem::path& instances,
                                                   const InstanceConfig& config,
                                                   std::string_view id);
// The instance, or nullopt when its id is refused or its instance.toml cannot be read.
std::optional<Instance> get_instance_by_id(const std::filesystem::path& instances,
                                           std::string_view id);
// Removes the instance folder with everything inside it; links inside are removed, never
// followed.
std::expected<void, InstanceError> delete_instance(const std::filesystem::path& instances,
                                                   std::string_view id);
// Copies a regular file to the instance's `background` (mode 0600), replacing the old one.
std::expected<void, InstanceError> add_background_file(const std::filesystem::path& instances,
                                                       const std::filesystem::path& source,
                                                       std::string_view id);
// `<instances>/<id>/background` as text, whether or not it exists; an id that is no instance
// folder name fails as every instance command does.
std::expected<std::string, InstanceError> background_path(const std::filesystem::path& instances,
                                                          std::string_view id);
std::expected<void, InstanceError> remove_background(const std::filesystem::path& instances,
                                                     std::string_view id);
// Deletes the install marker; a missing marker is no error.
std::expected<void, InstanceError> remove_install_lock(const std::filesystem::path& instances,
                                                       std::string_view id);

}  // namespace brask::instance
