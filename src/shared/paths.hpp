#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace brask::shared {

// One plain path component, as expected wherever outside input names a file or folder: not
// empty, not "." or "..", no '/' or '\\', no NUL.
bool is_plain_component(std::string_view name);

// A relative path that cannot leave its base: not empty, not absolute, no "..", no backslash,
// no NUL, no empty or "." components.
bool is_safe_relative_path(std::string_view path);

// The target of a symbolic link at `link_path` (a safe relative path below some folder) that
// stays inside that folder when read from the link's own folder: relative, not empty, no
// backslash or NUL, and no ".." climbing above the folder. Links on disk along the way are not
// looked at (see `is_within`).
bool is_safe_link_target(std::string_view link_path, std::string_view target);

// base / relative, when `relative` is a safe relative path; nullopt otherwise.
std::optional<std::filesystem::path> join_inside(const std::filesystem::path& base,
                                                 std::string_view relative);

// True when `path` lies at or below `base` once both are made absolute and normal (no I/O on
// the parts that do not exist yet; existing symbolic links are resolved).
bool is_within(const std::filesystem::path& base, const std::filesystem::path& path);

}  // namespace brask::shared
