// The toolkit's own text in the window draws with the page's fonts: on a machine whose fonts are
// DejaVu alone, a tooltip in Japanese (a title in the page, drawn by GTK) shows its characters,
// where the same window without the page's fonts shows boxes. Each window runs in a process of
// its own (this program again, running the disabled case below), since the font configuration
// is read once a process.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/window.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb.hpp"

namespace brask {
namespace {

using namespace std::chrono_literals;

// The Japanese catalogue's "Open music folder", a text the page's Japanese cut carries.
constexpr std::string_view kTooltip = "音楽フォルダーを開く";
constexpr std::string_view kReportPrefix = "tooltip report: ";

// A fontconfig that sees DejaVu and nothing else, with its cache below `dir`.
std::filesystem::path dejavu_only_config(const std::filesystem::path& dir) {
  auto path = dir / "fonts.conf";
  testing::write_text(path,
                      "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                      "<fontconfig>\n  <dir>/usr/share/fonts/truetype/dejavu</dir>\n"
                      "  <cachedir>" +
                          (dir / "fc-cache").string() + "</cachedir>\n</fontconfig>\n");
  return path;
}

struct TooltipReport {
  std::string text;
  int unknown_glyphs = -1;
};

// Runs the disabled case in a process of its own; its report, or nullopt with the output.
std::optional<TooltipReport> tooltip_in_own_process(
    const std::string& display, const std::filesystem::path& fonts_conf, bool page_fonts,
    const std::filesystem::path& shot, const std::filesystem::path& dir, std::string& output) {
  auto env = testing::launcher_env(dir);
  env["DISPLAY"] = display;
  env["FONTCONFIG_FILE"] = fonts_conf.string();
  env["BRASK_TOOLTIP_PAGE_FONTS"] = page_fonts ? "1" : "0";
  env["BRASK_TOOLTIP_SHOT"] = shot.string();
  env["BRASK_TOOLTIP_FOLDER"] = (dir / "run").string();
  auto self = std::filesystem::read_symlink("/proc/self/exe").string();
  // The window gives up on its own after two minutes; a child that hangs before its main loop
  // is ended after three, so the case fails with the child's output instead of holding the run.
  auto ran = testing::run_process(
      {"/usr/bin/timeout", "--kill-after=5", "180", self, "--gtest_also_run_disabled_tests",
       "--gtest_filter=WindowFonts.DISABLED_TooltipOfOneWindow"},
      env, "");
  output = ran.out + ran.err;
  auto at = ran.out.find(kReportPrefix);
  if (at == std::string::npos) return std::nullopt;
  auto line = ran.out.substr(at + kReportPrefix.size());
  line = line.substr(0, line.find('\n'));
  auto space = line.find(' ');
  if (space == std::string::npos) return std::nullopt;
  return TooltipReport{line.substr(space + 1), std::stoi(line.substr(0, space))};
}

TEST(WindowFonts, TooltipsDrawJapaneseWithThePagesFontsWhereTheSystemHasNone) {
  testing::Xvfb xvfb;
  ASSERT_TRUE(xvfb.running()) << xvfb.error();
  testing::TempDir dir;
  auto conf = dejavu_only_config(dir.path());
  // Kept beside the test for a person to look at.
  auto here = std::filesystem::current_path();
  std::string output;
  auto control = tooltip_in_own_process(xvfb.display(), conf, false,
                                        here / "window-tooltip-ja-system-fonts.png",
                                        dir.path() / "control", output);
  ASSERT_TRUE(control) << output;
  EXPECT_EQ(control->text, kTooltip);
  EXPECT_GT(control->unknown_glyphs, 0) << "the control draws no boxes: the system has CJK fonts";

  auto drawn =
      tooltip_in_own_process(xvfb.display(), conf, true, here / "window-tooltip-ja-page-fonts.png",
                             dir.path() / "page", output);
  ASSERT_TRUE(drawn) << output;
  EXPECT_EQ(drawn->text, kTooltip);
  EXPECT_EQ(drawn->unknown_glyphs, 0);
  // The fonts went to the run's folder.
  EXPECT_FALSE(std::filesystem::is_empty(dir.path() / "page" / "run")) << output;
}

// The page's font files as the program stores them (from the built page).
std::vector<std::pair<std::string, std::string>> built_page_fonts() {
  std::vector<std::pair<std::string, std::string>> fonts;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(BRASK_UI_DIST)) {
    auto extension = entry.path().extension();
    if (extension != ".woff2" && extension != ".ttf") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto relative = std::filesystem::relative(entry.path(), BRASK_UI_DIST).string();
    fonts.emplace_back("/" + relative, std::move(bytes));
  }
  return fonts;
}

GtkWidget* find_label(GtkWidget* widget) {
  if (GTK_IS_LABEL(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = nullptr;
  for (GList* child = children; child && !found; child = child->next) {
    found = find_label(GTK_WIDGET(child->data));
  }
  g_list_free(children);
  return found;
}

// What the main loop's timer of the disabled case keeps between its ticks.
struct TooltipWatch {
  bool page_fonts = false;
  int ticks = 0;
  int shown_ticks = 0;
  bool reported = false;
  std::string shot;
};

GtkWindow* window_of_type(const char* type_name, bool visible) {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* at = windows; at && !found; at = at->next) {
    auto* window = GTK_WINDOW(at->data);
    bool is_type = std::string_view(G_OBJECT_TYPE_NAME(window)) == type_name;
    if (is_type && (!visible || gtk_widget_get_visible(GTK_WIDGET(window)))) found = window;
  }
  g_list_free(windows);
  return found;
}

void close_page_window() {
  if (GtkWindow* window = window_of_type("GtkWindow", false)) gtk_window_close(window);
}

// Every 250 ms: the pointer is put on the page's one button (and moved a little while no tooltip
// comes), and once the tooltip has been shown for a moment its picture is taken and its label
// read: the text and how many of its characters the fonts could not draw.
gboolean watch_tooltip(gpointer data) {
  auto* watch = static_cast<TooltipWatch*>(data);
  ++watch->ticks;
  GtkWindow* page_window = window_of_type("GtkWindow", false);
  GtkWindow* tooltip = window_of_type("GtkTooltipWindow", true);
  // With the page's fonts, the pointer waits until the main loop has taken them in.
  FcFontSet* application = FcConfigGetFonts(FcConfigGetCurrent(), FcSetApplication);
  bool fonts_in = !watch->page_fonts || (application && application->nfont > 0);
  if (!tooltip && fonts_in && page_window && gtk_widget_get_realized(GTK_WIDGET(page_window)) &&
      watch->ticks % 12 == 4) {
    int x = 0;
    int y = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(page_window)), &x, &y);
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    gdk_device_warp(gdk_seat_get_pointer(seat), gdk_screen_get_default(),
                    x + 400 + (watch->ticks / 12) % 5, y + 250);
  }
  if (tooltip && ++watch->shown_ticks == 3) {
    GtkWidget* label = find_label(GTK_WIDGET(tooltip));
    int x = 0;
    int y = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(tooltip)), &x, &y);
    int width = gtk_widget_get_allocated_width(GTK_WIDGET(tooltip));
    int height = gtk_widget_get_allocated_height(GTK_WIDGET(tooltip));
    // Taken from the screen in this process: starting a program from here would fork a process
    // of many threads (the toolkit's, the web view's, the sanitizers'), and a child forked while
    // one of them held a lock of the sanitizers' can spin on it before it ever runs the program.
    GdkWindow* root = gdk_get_default_root_window();
    int left = std::max(0, x - 40);
    int top = std::max(0, y - 20);
    int shot_width = std::min(width + 80, gdk_window_get_width(root) - left);
    int shot_height = std::min(height + 40, gdk_window_get_height(root) - top);
    if (GdkPixbuf* picture = gdk_pixbuf_get_from_window(root, left, top, shot_width, shot_height)) {
      gdk_pixbuf_save(picture, watch->shot.c_str(), "png", nullptr, nullptr);
      g_object_unref(picture);
    }
    if (label) {
      PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(label));
      std::printf("%s%d %s\n", kReportPrefix.data(), pango_layout_get_unknown_glyphs_count(layout),
                  gtk_label_get_text(GTK_LABEL(label)));
      std::fflush(stdout);
    }
    watch->reported = true;
  }
  if (watch->reported || watch->ticks > 480) {
    close_page_window();
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

// One window with a page whose button carries a Japanese title, the page's fonts stored with it
// or not (BRASK_TOOLTIP_PAGE_FONTS); run by the case above in a process of its own.
TEST(WindowFonts, DISABLED_TooltipOfOneWindow) {
  const char* with_fonts = std::getenv("BRASK_TOOLTIP_PAGE_FONTS");
  const char* shot = std::getenv("BRASK_TOOLTIP_SHOT");
  const char* folder = std::getenv("BRASK_TOOLTIP_FOLDER");
  ASSERT_TRUE(with_fonts && shot && folder) << "run by TooltipsDrawJapaneseWithThePagesFonts";

  const std::string page =
      "<!doctype html><html><head><link rel=\"stylesheet\" "
      "href=\"probe.css\"></head><body><button title=\"" +
      std::string(kTooltip) + "\">&#x266B;</button></body></html>";
  const std::string style =
      "html, body { margin: 0; height: 100%; } button { width: 100%; height: 100%; }";
  auto fonts = std::string(with_fonts) == "1" ? built_page_fonts()
                                              : std::vector<std::pair<std::string, std::string>>{};
  if (std::string(with_fonts) == "1") {
    ASSERT_FALSE(fonts.empty()) << "no fonts in " BRASK_UI_DIST;
  }
  std::vector<shell::EmbeddedFile> files = {{"/index.html", page, false, page.size()},
                                            {"/probe.css", style, false, style.size()}};
  for (const auto& [path, bytes] : fonts) files.push_back({path, bytes, false, bytes.size()});

  shell::App app;
  app.build();
  TooltipWatch watch;
  watch.page_fonts = !fonts.empty();
  watch.shot = shot;
  auto ran =
      shell::run_window(app, shell::WindowConfig{}, {files, "default-src 'self'", false, folder},
                        [&]() -> std::expected<void, std::string> {
                          g_timeout_add(250, watch_tooltip, &watch);
                          return {};
                        });
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_TRUE(watch.reported) << "no tooltip came within two minutes";
}

}  // namespace
}  // namespace brask
