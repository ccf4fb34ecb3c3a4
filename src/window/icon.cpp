/*
 * Sets the default icon for every later GTK window. It prefers the icon theme's entry named by
 * kIconName; otherwise it decodes the PNG files embedded in the program into pixbufs and gives GTK
 * the whole list. pixbuf_from_png turns one file into a pixbuf reference, or null, and
 * set_default_window_icon collects them.
 */
#include "window/icon.hpp"

#include <gtk/gtk.h>

#include <span>

#include "log/log.hpp"
#include "shell/embedded.hpp"
#include "window/log_targets.hpp"

namespace brask::window {

// Written at build time from packaging/icons (see CMakeLists.txt).
std::span<const shell::EmbeddedFile> embedded_window_icons();

namespace {

constexpr const char* kIconName = "brask-launcher";

// Returns a reference the caller must drop, or null when no loader can be made or the bytes fail
// to decode; a failure is logged as a warning.
GdkPixbuf* pixbuf_from_png(std::string_view bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  GError* error = nullptr;
  bool loaded = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()),
                                        bytes.size(), &error) &&
                gdk_pixbuf_loader_close(loader, &error);
  GdkPixbuf* pixbuf = nullptr;
  if (loaded) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns its pixbuf, so this extra reference keeps it alive after the loader is freed
    // below.
    if (pixbuf) g_object_ref(pixbuf);
  } else {
    log::warn(log_targets::kWindow, "cannot read the window icon: {}",
              error ? error->message : "unknown error");
    g_clear_error(&error);
    // The loader is closed even after a failed write, so it is not freed while still open; the
    // error was already reported.
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

}  // namespace

void set_default_window_icon() {
  if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), kIconName)) {
    gtk_window_set_default_icon_name(kIconName);
    return;
  }
  GList* icons = nullptr;
  for (const auto& file : embedded_window_icons()) {
    if (GdkPixbuf* pixbuf = pixbuf_from_png(file.bytes)) icons = g_list_append(icons, pixbuf);
  }
  if (icons) gtk_window_set_default_icon_list(icons);
  // GTK takes its own references to the list's pixbufs, so the list and these references are
  // dropped here; a null list does nothing.
  g_list_free_full(icons, g_object_unref);
}

}  // namespace brask::window
