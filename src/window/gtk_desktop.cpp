/*
 * Shows native file choosers and message boxes and writes the clipboard on the GTK main thread,
 * handing each answer back as JSON through wait_on_main. No nested loop is run: each lambda builds
 * its dialog, stores the finish callback on the heap and returns. The response signal later calls
 * finish and frees that heap state along with the dialog. A file answer is null when cancelled,
 * otherwise a path or a list of paths; a message answer is true only for OK.
 */
#include "window/gtk_desktop.hpp"

#include <gtk/gtk.h>

#include <filesystem>

#include "window/main_thread.hpp"

namespace brask::window {
namespace {

using shell::DialogOptions;

GtkWindow* parent_window() { return static_cast<GtkWindow*>(desktop_window()); }

// g_file_get_path gives null for a file without a local path, and that becomes an empty text. The
// GLib string is freed after copying.
std::string path_of(GFile* file) {
  char* raw = g_file_get_path(file);
  std::string path = raw ? raw : "";
  g_free(raw);
  return path;
}

void apply_options(GtkFileChooser* chooser, const DialogOptions& o, bool saving) {
  // Multiple selection never applies to a save dialog, which matches the multiple flag stored in
  // FileDialog.
  gtk_file_chooser_set_select_multiple(chooser, o.multiple && !saving);
  gtk_file_chooser_set_create_folders(chooser, o.can_create_directories);
  if (saving) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  for (const auto& f : o.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) {
      gtk_file_filter_add_pattern(filter, shell::extension_pattern(ext).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
  if (!o.default_path) return;
  // An error from is_directory leaves it false, so a path that can't be checked is treated as a
  // file name.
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

// Heap state of one open file chooser, owned by its response handler, which releases the native
// dialog and deletes this state.
struct FileDialog {
  GtkFileChooserNative* native;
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
    // With multiple selection the answer is the list, which may be empty; otherwise it is the
    // first path, or null when none came back.
    if (state->multiple) {
      answer = paths;
    } else if (!paths.empty()) {
      answer = paths.front();
    }
  }
  // finish runs before the dialog reference is dropped and the state deleted, because finish lives
  // inside the state.
  state->finish(std::move(answer));
  g_object_unref(state->native);
  delete state;
}

void on_message_response(GtkDialog* dialog, int response, gpointer data) {
  // Any response other than OK, such as closing the window, answers false. The callback was
  // allocated in message_dialog and is freed here.
  auto* finish = static_cast<std::function<void(Json)>*>(data);
  (*finish)(Json(response == GTK_RESPONSE_OK));
  delete finish;
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

std::optional<Json> GtkDesktop::file_dialog(const DialogOptions& options, bool saving) {
  return wait_on_main([options, saving](std::function<void(Json)> finish) {
    auto action = saving              ? GTK_FILE_CHOOSER_ACTION_SAVE
                  : options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                      : GTK_FILE_CHOOSER_ACTION_OPEN;
    const char* title = options.title ? options.title->c_str() : (saving ? "Save" : "Open");
    GtkFileChooserNative* native =
        gtk_file_chooser_native_new(title, parent_window(), action, nullptr, nullptr);
    apply_options(GTK_FILE_CHOOSER(native), options, saving);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    auto* state = new FileDialog{native, options.multiple && !saving, std::move(finish)};
    g_signal_connect(native, "response", G_CALLBACK(on_file_response), state);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
  });
}

std::optional<Json> GtkDesktop::message_dialog(const shell::MessageRequest& request) {
  return wait_on_main([request](std::function<void(Json)> finish) {
    GtkMessageType type = request.kind == "error"     ? GTK_MESSAGE_ERROR
                          : request.kind == "warning" ? GTK_MESSAGE_WARNING
                                                      : GTK_MESSAGE_INFO;
    GtkWidget* dialog = gtk_message_dialog_new(
        parent_window(),
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
        GTK_BUTTONS_OK, "%s", request.message.c_str());
    if (request.title) gtk_window_set_title(GTK_WINDOW(dialog), request.title->c_str());
    g_signal_connect(dialog, "response", G_CALLBACK(on_message_response),
                     new std::function<void(Json)>(std::move(finish)));
    gtk_widget_show(dialog);
  });
}

bool GtkDesktop::write_clipboard(const std::string& text) {
  // The clipboard answer carries no data; the caller learns only whether wait_on_main returned a
  // value.
  return wait_on_main([text](std::function<void(Json)> finish) {
           GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
           gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<int>(text.size()));
           gtk_clipboard_store(clipboard);
           finish(Json());
         })
      .has_value();
}

void GtkDesktop::post(std::function<void()> job) { post_to_main(std::move(job)); }

}  // namespace brask::window
