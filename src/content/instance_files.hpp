#pragma once

// The files of one instance that the content commands reach by names from the interface: its
// folders, the save folders with their icons, the screenshots, and the removal of mod files. Every
// instance id and world folder name must be one plain folder name, and the instance's folder must
// lie inside the instances folder, before any path is used; otherwise an `Io` error of the
// invalid-input kind is the answer and nothing is touched.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "content/content_error.hpp"

namespace brask::content {

// <instances>/<instance_id>, checked.
std::expected<std::filesystem::path, ContentError> content_instance_folder(
    const std::filesystem::path& instances, std::string_view instance_id);

// <instances>/<instance_id>/saves/<folder_name>, both names checked; the disk is consulted only
// for where the instance's folder leads.
std::expected<std::filesystem::path, ContentError> save_folder_path(
    const std::filesystem::path& instances, std::string_view instance_id,
    std::string_view folder_name);

// The world's icon.png as "data:image/png;base64," and its bytes in padded base64, whatever they
// are. `Io` when it cannot be read (it is missing, not a regular file, or beyond 8 MiB).
std::expected<std::string, ContentError> read_save_icon(const std::filesystem::path& save);

// Removes the world folder and everything below it (a link in its place is removed, not
// followed). `Io` when it does not exist, is no folder or cannot be removed.
std::expected<void, ContentError> delete_save_folder(const std::filesystem::path& save);

// The full paths, as text, of the regular files (links followed) of `folder` whose extension is
// png, jpg, jpeg, gif, webp or bmp in any ASCII case, in ascending byte order. `Io` when the
// folder cannot be listed.
std::expected<std::vector<std::string>, ContentError> list_screenshots(
    const std::filesystem::path& folder);

// Removes each of `files` that lies inside `instance`, links resolved: the file's path and its
// folder's both lead inside, and a link is removed itself, never what it leads to. Others are
// refused with a warning; failures are warned about too. Every file is tried; when any was not
// removed, the answer is an `Io` error naming them, so the page never takes a refusal for done.
std::expected<void, ContentError> remove_mod_files(const std::filesystem::path& instance,
                                                   const std::vector<std::string>& files);

}  // namespace brask::content
