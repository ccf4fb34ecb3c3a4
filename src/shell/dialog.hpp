#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/args.hpp"

namespace brask::shell {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// The page's options of an open or save dialog ({title, filters: [{name, extensions}], multiple,
// directory, defaultPath, canCreateDirectories}); other keys are ignored.
struct DialogOptions {
  std::optional<std::string> title;
  std::vector<FileFilter> filters;
  bool multiple = false;
  bool directory = false;
  std::optional<std::string> default_path;
  bool can_create_directories = true;
};

template <>
struct ArgReader<DialogOptions> {
  static std::expected<DialogOptions, std::string> read(const Json& v);
};

// A GTK file pattern that matches the extension in any letter case ("png" -> "*.[pP][nN][gG]").
std::string extension_pattern(std::string_view extension);

// "dialog": open {options} answers the chosen path (a list with `multiple`) or null; save
// {options} a path or null; message {message, title, kind} true once dismissed with OK. Every
// chosen file joins the `AssetScope` under management, so the page may show it.
Plugin make_dialog_service();

}  // namespace brask::shell
