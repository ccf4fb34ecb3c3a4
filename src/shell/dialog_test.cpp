/*
 * Checks how DialogOptions are read from the page's JSON, how extension patterns are built, and
 * that the open command is refused when no Desktop is managed.
 */
#include "shell/dialog.hpp"

#include <gtest/gtest.h>

#include "support/command_harness.hpp"

namespace brask::shell {
namespace {

TEST(Dialog, ReadsThePagesOptions) {
  auto o = ArgReader<DialogOptions>::read(Json::parse(R"({
      "title": "Pick", "multiple": true, "directory": false, "defaultPath": "/home/a",
      "filters": [{"name": "Images", "extensions": ["png", "jpg"]}], "recursive": true})"));
  ASSERT_TRUE(o);
  EXPECT_EQ(o->title, "Pick");
  EXPECT_TRUE(o->multiple);
  EXPECT_EQ(o->default_path, "/home/a");
  ASSERT_EQ(o->filters.size(), 1u);
  EXPECT_EQ(o->filters[0].name, "Images");
  EXPECT_EQ(o->filters[0].extensions, (std::vector<std::string>{"png", "jpg"}));
  // An empty object is accepted, with every option at its default.
  EXPECT_TRUE(ArgReader<DialogOptions>::read(Json::object()));
  EXPECT_FALSE(ArgReader<DialogOptions>::read(Json("x")));
  // A non-array "filters" is one of the few member errors that fail the whole read.
  EXPECT_FALSE(ArgReader<DialogOptions>::read(Json::parse(R"({"filters": 3})")));
}

TEST(Dialog, ExtensionPatternsIgnoreLetterCase) {
  EXPECT_EQ(extension_pattern("png"), "*.[pP][nN][gG]");
  EXPECT_EQ(extension_pattern("mp3"), "*.[mM][pP]3");
  // The digit in "mp3" is copied unbracketed, while "*" and "[" are bracketed so they match
  // literally.
  EXPECT_EQ(extension_pattern("a*["), "*.[aA][*][[]");
}

TEST(Dialog, WithoutAWindowDialogsAreRefused) {
  App app;
  app.register_plugin(make_dialog_service());
  // The command is allowed here, so the refusal checked below comes from the missing Desktop and
  // not from a capability check.
  app.set_capabilities({"plugin:dialog|open"});
  testing::CommandHarness harness(app);
  auto got = harness.call("plugin:dialog|open", Json{{"options", Json::object()}});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "No window to show the dialog on");
}

}  // namespace
}  // namespace brask::shell
