/*
 * Reads the page's open and save dialog options from JSON, builds case-insensitive GTK extension
 * patterns, and provides the "dialog" service. The open and save commands go through
 * run_file_dialog, which asks the managed Desktop for a path and adds each chosen path to the
 * managed AssetScope, if there is one. The message command hands a MessageRequest to the same
 * Desktop. Without a Desktop, and when the window goes away before an answer, every command fails
 * with the same error text.
 */
#include "shell/dialog.hpp"

#include <cctype>

#include "shell/asset_scope.hpp"
#include "shell/desktop.hpp"

namespace brask::shell {
namespace {

constexpr const char* kNoWindow = "No window to show the dialog on";

// Gives nullopt both when the key is missing and when its value is not a string, so a wrongly
// typed member silently falls back instead of failing the call.
std::optional<std::string> text_member(const Json& v, const char* key) {
  auto it = v.find(key);
  if (it == v.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// A present but non-boolean value also falls back, as a missing one does.
bool bool_member(const Json& v, const char* key, bool fallback) {
  auto it = v.find(key);
  return it != v.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

}  // namespace

// Only a non-object, a non-array "filters", a non-object filter or a refused defaultPath fail the
// read. Other wrongly typed members take their defaults, and unknown keys are never looked at.
std::expected<DialogOptions, std::string> ArgReader<DialogOptions>::read(const Json& v) {
  if (!v.is_object()) return std::unexpected(shared::invalid_type_text(v, "struct DialogOptions"));
  DialogOptions o;
  o.title = text_member(v, "title");
  // A defaultPath that is not a string is ignored rather than refused.
  if (auto it = v.find("defaultPath"); it != v.end() && it->is_string()) {
    // Read as every path argument is, so a NUL is refused here too.
    auto path = shared::with_error_text(shared::read_json_value<std::filesystem::path>(*it));
    if (!path) return std::unexpected(path.error());
    o.default_path = path->string();
  }
  o.multiple = bool_member(v, "multiple", false);
  o.directory = bool_member(v, "directory", false);
  // Defaults to true, unlike the other flags, so a page that leaves it out still lets the person
  // create folders.
  o.can_create_directories = bool_member(v, "canCreateDirectories", true);
  // A null "filters" counts as absent.
  if (auto it = v.find("filters"); it != v.end() && !it->is_null()) {
    if (!it->is_array()) return std::unexpected(shared::invalid_type_text(*it, "a sequence"));
    for (const auto& f : *it) {
      if (!f.is_object()) return std::unexpected(shared::invalid_type_text(f, "struct Filter"));
      FileFilter filter;
      // A filter without a string name keeps an empty name, and non-string extensions are dropped
      // one by one, so {"extensions": ["png", 3]} gives just "png".
      filter.name = text_member(f, "name").value_or("");
      auto exts = f.find("extensions");
      if (exts != f.end() && exts->is_array()) {
        for (const auto& e : *exts) {
          if (e.is_string()) filter.extensions.push_back(e.get<std::string>());
        }
      }
      o.filters.push_back(std::move(filter));
    }
  }
  return o;
}

// Each letter becomes a bracket class of both cases, and each glob metacharacter is bracketed so
// it matches itself. Anything else is copied as is. For example, "a*" gives "*.[aA][*]".
std::string extension_pattern(std::string_view extension) {
  std::string out = "*.";
  for (char c : extension) {
    // The cast to unsigned char keeps bytes above 127 from reaching isalpha as negative values,
    // which would be undefined.
    auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      out += '[';
      out += static_cast<char>(std::tolower(u));
      out += static_cast<char>(std::toupper(u));
      out += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

Answer run_file_dialog(Context& ctx, const DialogOptions& options, bool saving) {
  auto* desktop = ctx.app.try_state<Desktop>();
  auto result = desktop ? desktop->file_dialog(options, saving) : std::nullopt;
  // A cancelled dialog gives a null Json here, not nullopt, so it passes this check and is
  // answered as null.
  if (!result) return std::unexpected(Json(kNoWindow));
  if (auto* scope = ctx.app.try_state<AssetScope>()) {
    // A null answer is neither a string nor an array, so a cancel adds nothing to the scope.
    if (result->is_string()) scope->allow_picked(result->get<std::string>());
    if (result->is_array()) {
      for (const auto& p : *result) scope->allow_picked(p.get<std::string>());
    }
  }
  return *result;
}

}  // namespace

Plugin make_dialog_service() {
  Plugin plugin;
  plugin.name = "dialog";
  plugin.commands = {
      {"open", Command::Mode::blocking,
       [](Context& ctx, const Args& args) -> Answer {
         // A call without "options" opens the dialog with the defaults of DialogOptions.
         auto options = args.optional<DialogOptions>("options").value_or(DialogOptions{});
         return run_file_dialog(ctx, options, false);
       }},
      {"save", Command::Mode::blocking,
       [](Context& ctx, const Args& args) -> Answer {
         auto options = args.optional<DialogOptions>("options").value_or(DialogOptions{});
         return run_file_dialog(ctx, options, true);
       }},
      {"message", Command::Mode::blocking,
       [](Context& ctx, const Args& args) -> Answer {
         MessageRequest request;
         request.message = args.required<std::string>("message");
         request.title = args.optional<std::string>("title");
         request.kind = args.optional<std::string>("kind").value_or("info");
         auto* desktop = ctx.app.try_state<Desktop>();
         auto result = desktop ? desktop->message_dialog(request) : std::nullopt;
         if (!result) return std::unexpected(Json(kNoWindow));
         return *result;
       }},
  };
  return plugin;
}

}  // namespace brask::shell
