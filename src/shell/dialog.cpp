#include "shell/dialog.hpp"

#include <gtk/gtk.h>

#include <cctype>

#include "shell/asset_scope.hpp"
#include "shell/main_thread.hpp"

namespace brask::shell {
namespace {

constexpr const char* kNoWindow = "No window to show the dialog on";

std::optional<std::string> text_member(const Json& v, const char* key) {
  auto it = v.find(key);
  if (it == v.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool bool_member(const Json& v, const char* key, bool fallback) {
  auto it = v.find(key);
  return it != v.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

GtkWindow* parent_window() { return static_cast<GtkWindow*>(desktop_window()); }

std::string path_of(GFile* file) {
  char* raw = g_file_get_path(file);
  std::string path = raw ? raw : "";
  g_free(raw);
  return path;
}

void apply_options(GtkFileChooser* chooser, const DialogOptions& o, bool saving) {
  gtk_file_chooser_set_select_multiple(chooser, o.multiple && !saving);
  gtk_file_chooser_set_create_folders(chooser, o.can_create_directories);
  if (saving) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  for (const auto& f : o.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) {
      gtk_file_filter_add_pattern(filter, extension_pattern(ext).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
  if (!o.default_path) return;
  std::error_code ec;
  std::filesystem::path p(*o.default_path);
  if (std::filesystem::is_directory(p, ec)) {
    gtk_file_chooser_set_current_folder(chooser, p.c_str());
  } else if (saving) {
    if (p.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
    gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
  } else {
    gtk_file_chooser_set_filename(chooser, p.c_str());
  }
}

struct FileDialog {
  GtkFileChooserNative* native;
  bool saving;
  bool multiple;
  std::function<void(Json)> finish;
};

void on_file_response(GtkNativeDialog* dialog, int response, gpointer data) {
  auto* state = static_cast<FileDialog*>(data);
  Json answer;  // null: cancelled
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
    std::vector<std::string> paths;
    for (GSList* it = files; it; it = it->next) {
      paths.push_back(path_of(static_cast<GFile*>(it->data)));
    }
    g_slist_free_full(files, g_object_unref);
    if (state->multiple) {
      answer = paths;
    } else if (!paths.empty()) {
      answer = paths.front();
    }
  }
  state->finish(std::move(answer));
  g_object_unref(state->native);
  delete state;
}

Answer run_file_dialog(Context& ctx, const DialogOptions& options, bool saving) {
  auto result = wait_on_main([options, saving](std::function<void(Json)> finish) {
    auto action = saving              ? GTK_FILE_CHOOSER_ACTION_SAVE
                  : options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                      : GTK_FILE_CHOOSER_ACTION_OPEN;
    const char* title = options.title ? options.title->c_str() : (saving ? "Save" : "Open");
    GtkFileChooserNative* native =
        gtk_file_chooser_native_new(title, parent_window(), action, nullptr, nullptr);
    apply_options(GTK_FILE_CHOOSER(native), options, saving);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    auto* state = new FileDialog{native, saving, options.multiple && !saving, std::move(finish)};
    g_signal_connect(native, "response", G_CALLBACK(on_file_response), state);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
  });
  if (!result) return std::unexpected(Json(kNoWindow));
  if (auto* scope = ctx.app.try_state<AssetScope>()) {
    if (result->is_string()) scope->allow_picked(result->get<std::string>());
    if (result->is_array()) {
      for (const auto& p : *result) scope->allow_picked(p.get<std::string>());
    }
  }
  return *result;
}

void on_message_response(GtkDialog* dialog, int response, gpointer data) {
  auto* finish = static_cast<std::function<void(Json)>*>(data);
  (*finish)(Json(response == GTK_RESPONSE_OK));
  delete finish;
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

std::expected<DialogOptions, std::string> ArgReader<DialogOptions>::read(const Json& v) {
  if (!v.is_object()) return std::unexpected(shared::invalid_type_text(v, "struct DialogOptions"));
  DialogOptions o;
  o.title = text_member(v, "title");
  o.default_path = text_member(v, "defaultPath");
  o.multiple = bool_member(v, "multiple", false);
  o.directory = bool_member(v, "directory", false);
  o.can_create_directories = bool_member(v, "canCreateDirectories", true);
  if (auto it = v.find("filters"); it != v.end() && !it->is_null()) {
    if (!it->is_array()) return std::unexpected(shared::invalid_type_text(*it, "a sequence"));
    for (const auto& f : *it) {
      if (!f.is_object()) return std::unexpected(shared::invalid_type_text(f, "struct Filter"));
      FileFilter filter;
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

std::string extension_pattern(std::string_view extension) {
  std::string out = "*.";
  for (char c : extension) {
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

Plugin make_dialog_service() {
  Plugin plugin;
  plugin.name = "dialog";
  plugin.commands = {
      {"open", Command::Mode::async,
       [](Context& ctx, const Args& args) -> Answer {
         auto options = args.optional<DialogOptions>("options").value_or(DialogOptions{});
         return run_file_dialog(ctx, options, false);
       }},
      {"save", Command::Mode::async,
       [](Context& ctx, const Args& args) -> Answer {
         auto options = args.optional<DialogOptions>("options").value_or(DialogOptions{});
         return run_file_dialog(ctx, options, true);
       }},
      {"message", Command::Mode::async,
       [](Context&, const Args& args) -> Answer {
         auto message = args.required<std::string>("message");
         auto title = args.optional<std::string>("title");
         auto kind = args.optional<std::string>("kind").value_or("info");
         auto result = wait_on_main([=](std::function<void(Json)> finish) {
           GtkMessageType type = kind == "error"     ? GTK_MESSAGE_ERROR
                                 : kind == "warning" ? GTK_MESSAGE_WARNING
                                                     : GTK_MESSAGE_INFO;
           GtkWidget* dialog = gtk_message_dialog_new(
               parent_window(),
               static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
               GTK_BUTTONS_OK, "%s", message.c_str());
           if (title) gtk_window_set_title(GTK_WINDOW(dialog), title->c_str());
           g_signal_connect(dialog, "response", G_CALLBACK(on_message_response),
                            new std::function<void(Json)>(std::move(finish)));
           gtk_widget_show(dialog);
         });
         if (!result) return std::unexpected(Json(kNoWindow));
         return *result;
       }},
  };
  return plugin;
}

}  // namespace brask::shell
