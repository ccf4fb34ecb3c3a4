/*
 * Tests the deep-link code. They check how Exec arguments are quoted and how handler lines are
 * merged into existing mimeapps.list text. They also check the files register_all writes and
 * leaves alone, its error text, and which command-line URLs reach the page as an event.
 */
#include "shell/deep_link.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace brask::shell {
namespace {

TEST(DeepLink, ExecArgumentsComeBackWhole) {
  struct Case {
    std::string arg;
    std::string written;
  };
  // Each expected text is a raw string of what is written: a `"` becomes `\\"` because the first
  // pass adds a backslash and the second pass doubles it.
  const Case cases[] = {
      {"/opt/brask/brask-launcher", R"("/opt/brask/brask-launcher")"},
      {"/home/a b/launcher", R"("/home/a b/launcher")"},
      {R"(/a"b`c)", R"("/a\\"b\\`c")"},
      {"/a$HOME", R"("/a\\$HOME")"},
      {R"(/a\b)", R"("/a\\\\b")"},
      {"/100%", R"("/100%%")"},
      {"/a\nb", R"("/a\nb")"},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop_exec_argument(c.arg), c.written) << c.arg;
}

TEST(DeepLink, DefaultHandlerEntryKeepsTheRestOfTheFile) {
  struct Case {
    std::string before;
    std::string after;
  };
  const std::string entry = "x-scheme-handler/brask-launcher=h.desktop\n";
  // The cases are an empty file, a file without the group (a blank line and the group are
  // appended), an entry added before the blank line that closes the group, and an old value
  // replaced in place with z=y kept.
  const Case cases[] = {
      {"", "[Default Applications]\n" + entry},
      {"[Added Associations]\ntext/plain=ed.desktop;\n",
       "[Added Associations]\ntext/plain=ed.desktop;\n\n[Default Applications]\n" + entry},
      {"[Default Applications]\ntext/html=web.desktop\n\n[Added Associations]\na=b;\n",
       "[Default Applications]\ntext/html=web.desktop\n" + entry +
           "\n[Added Associations]\na=b;\n"},
      {"[Default Applications]\nx-scheme-handler/brask-launcher=old.desktop\nz=y\n",
       "[Default Applications]\n" + entry + "z=y\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(with_default_handlers(c.before, "h.desktop", {"brask-launcher"}), c.after)
        << c.before;
  }
}

TEST(DeepLink, RegistersTheHandlerAndAnnouncesHandedOverUrls) {
  testing::TempDir dir;
  // The program path holds a space, so the Exec line must come out quoted.
  DeepLinks links("Brask Launcher", {"brask-launcher"},
                  {"/opt/brask launcher/bin", dir / "data", dir / "config"});
  ASSERT_TRUE(links.register_all());
  EXPECT_EQ(testing::read_text(dir / "data" / "applications" / "brask-launcher-handler.desktop"),
            "[Desktop Entry]\nType=Application\nName=Brask Launcher\n"
            "Exec=\"/opt/brask launcher/bin\" %u\nTerminal=false\nNoDisplay=true\n"
            "MimeType=x-scheme-handler/brask-launcher;\n");
  EXPECT_EQ(testing::read_text(dir / "config" / "mimeapps.list"),
            "[Default Applications]\n"
            "x-scheme-handler/brask-launcher=brask-launcher-handler.desktop\n");

  // Records every event as {event, payload} so the test can compare whole events.
  struct Seen : Outlet {
    std::vector<Json> events;
    void channel_message(std::uint64_t, const Json&) override {}
    void event(std::string_view name, const Json& payload) override {
      events.push_back(Json{{"event", std::string(name)}, {"payload", payload}});
    }
  };
  App app;
  auto seen = std::make_shared<Seen>();
  app.attach_outlet(seen);
  // No argument has the configured scheme ("https" is not it, and "--headless" has no colon), so
  // nothing is emitted.
  links.handle_cli_arguments(app, {"/bin/launcher", "--headless", "https://x.test/"});
  EXPECT_TRUE(seen->events.empty());
  // The scheme matches in upper case and "other" is dropped, so the payload is a one-URL list.
  links.handle_cli_arguments(
      app, {"/bin/launcher", "BRASK-LAUNCHER://oauth2/microsoft/callback?code=abc", "other"});
  ASSERT_EQ(seen->events.size(), 1u);
  EXPECT_EQ(seen->events[0],
            (Json{{"event", "deep-link://new-url"},
                  {"payload", {"BRASK-LAUNCHER://oauth2/microsoft/callback?code=abc"}}}));
  EXPECT_EQ(links.current().size(), 1u);
  app.detach_outlet(seen);
}

// Every start registers again: an entry that reads the same is left as it is (its file is not
// replaced), so a full or read-only home folder has nothing to write; a changed one is rewritten.
TEST(DeepLink, AnUnchangedEntryIsLeftAlone) {
  testing::TempDir dir;
  using testing::inode;
  DeepLinks first("Brask Launcher", {"brask-launcher"}, {"/bin/l", dir / "data", dir / "config"});
  ASSERT_TRUE(first.register_all());
  auto entry = first.desktop_file();
  auto mimeapps = first.mimeapps_file();
  // Inodes show whether a file was replaced: a rewrite gives the path a new inode even when the
  // text is the same.
  auto before = std::pair{inode(entry), inode(mimeapps)};
  ASSERT_TRUE(first.register_all());
  EXPECT_EQ(std::pair(inode(entry), inode(mimeapps)), before);

  // Only the program path differs, so the desktop entry is rewritten while mimeapps.list reads the
  // same.
  DeepLinks moved("Brask Launcher", {"brask-launcher"}, {"/opt/l", dir / "data", dir / "config"});
  ASSERT_TRUE(moved.register_all());
  EXPECT_NE(inode(entry), before.first);
  EXPECT_NE(testing::read_text(entry).find("Exec=\"/opt/l\" %u"), std::string::npos)
      << testing::read_text(entry);
}

TEST(DeepLink, RegistrationFailureIsTheFilesText) {
  testing::TempDir dir;
  // A plain file where the data folder should be makes creating "applications" below it fail, and
  // the error names that folder.
  testing::write_text(dir / "data", "a file where the folder should be");
  DeepLinks links("Brask Launcher", {"brask-launcher"}, {"/bin/l", dir / "data", dir / "config"});
  auto registered = links.register_all();
  ASSERT_FALSE(registered);
  EXPECT_EQ(registered.error(),
            (dir / "data" / "applications").string() + ": Not a directory (os error 20)");
}

}  // namespace
}  // namespace brask::shell
