/*
 * Tests the strict readers of the Java-runtime index and manifest on hand-built JSON and on the
 * fake services' own documents. Helpers build an index with every platform key present and empty.
 * They splice raw text into its "linux" member where a test needs JSON that a Json value cannot
 * hold, such as a repeated key. error_of and manifest_error reduce a read to its error message,
 * with an empty string meaning success.
 */
#include "install/java_runtime_index.hpp"

#include <gtest/gtest.h>

#include "support/fake_game_services.hpp"

namespace brask::install::java {
namespace {

// Every platform key of the index in the service's spelling; a missing one fails the read.
constexpr std::string_view kPlatforms[] = {"gamecore",    "linux",        "linux-i386",
                                           "mac-os",      "mac-os-arm64", "windows-arm64",
                                           "windows-x64", "windows-x86"};

// One valid runtime entry in object form, reused wherever a test needs a well-formed record.
Json runtime_info() {
  return {{"availability", {{"group", 1}, {"progress", 100}}},
          {"manifest", {{"sha1", "ab"}, {"size", 12}, {"url", "http://127.0.0.1/m.json"}}},
          {"version", {{"name", "17.0.8"}, {"released", "2023-07-18"}}}};
}

// Each platform maps to an empty object, then "linux" is replaced by the given components.
Json index_with(const Json& linux_components) {
  Json index = Json::object();
  for (auto key : kPlatforms) index[std::string(key)] = Json::object();
  index["linux"] = linux_components;
  return index;
}

// The index with `linux` as the text of the "linux" member.
std::string index_text(const std::string& linux) {
  std::string text = index_with(Json::object()).dump();
  // 10 is the length of "linux":{} as dump() writes it, without spaces. Only the linux key
  // matches, because "linux-i386" has a dash after the name.
  text.replace(text.find(R"("linux":{})"), 10, "\"linux\": " + linux);
  return text;
}

std::string error_of(std::string_view text) {
  auto read = read_java_runtime_index(text);
  return read ? "" : read.error().message;
}

std::string manifest_error(std::string_view text) {
  auto read = read_java_manifest(text);
  return read ? "" : read.error().message;
}

TEST(JavaRuntimeIndex, ReadsTheServicesIndexAndManifest) {
  brask::testing::FakeGameServices services({.asset_objects = 0});
  auto index = read_java_runtime_index(
      *services.file("/java" + std::string(brask::testing::fake_game::kRuntimeIndexPath)));
  ASSERT_TRUE(index) << index.error().text();
  EXPECT_TRUE(index->gamecore.empty());
  const auto& runtimes = index->linux_x64.at("java-runtime-gamma");
  ASSERT_EQ(runtimes.size(), 1u);
  EXPECT_EQ(runtimes[0].version.name, "17.0.8");

  auto url = runtimes[0].manifest.url;
  auto manifest = read_java_manifest(*services.file(url.substr(services.base_url().size())));
  ASSERT_TRUE(manifest) << manifest.error().text();
  const auto& java = std::get<JavaFile>(manifest->files.at("bin/java"));
  EXPECT_TRUE(java.executable);
  EXPECT_FALSE(java.downloads.lzma);
  EXPECT_EQ(std::get<JavaLink>(manifest->files.at("legal/java.desktop/LICENSE")).target,
            "../java.base/LICENSE");
  EXPECT_TRUE(std::holds_alternative<JavaDirectory>(manifest->files.at("bin")));
}

// Removing any one of the eight platform keys fails with that key's name.
TEST(JavaRuntimeIndex, EveryPlatformKeyIsRequiredAndFixedKeysAreNotRepeated) {
  for (auto key : kPlatforms) {
    Json index = index_with(Json::object());
    index.erase(std::string(key));
    EXPECT_EQ(error_of(index.dump()), "missing field `" + std::string(key) + "`");
  }
  // Raw text is needed here: the second linux member is a repeated key that a Json object could
  // not hold.
  EXPECT_EQ(error_of(index_text(R"({}, "linux": {})")), "duplicate field `linux`");
  // The repeated "group" sits three records deep, inside an entry of a component list, and is
  // still caught.
  std::string info = R"({"availability": {"group": 1, "progress": 2, "group": 3},
    "manifest": {"sha1": "ab", "size": 1, "url": "u"}, "version": {"name": "n", "released": "r"}})";
  EXPECT_EQ(error_of(index_text(R"({"jre-legacy": [)" + info + "]}")), "duplicate field `group`");
}

TEST(JavaRuntimeIndex, ComponentMapsKeepTheLaterEntryAndReadEmptyLists) {
  // A repeated component key keeps the later list: the second one, with one entry, wins over the
  // empty first one.
  auto index = read_java_runtime_index(
      index_text(R"({"jre-legacy": [], "jre-legacy": [)" + runtime_info().dump() + "]}"));
  ASSERT_TRUE(index) << index.error().text();
  EXPECT_EQ(index->linux_x64.at("jre-legacy").size(), 1u);

  // Component names are not fixed: an unknown name such as "new" is kept as a map entry, and an
  // empty list reads as empty.
  index = read_java_runtime_index(index_text(R"({"jre-legacy": [], "new": []})"));
  ASSERT_TRUE(index) << index.error().text();
  EXPECT_TRUE(index->linux_x64.at("jre-legacy").empty());
  EXPECT_TRUE(index->linux_x64.at("new").empty());
}

TEST(JavaRuntimeIndex, RecordsMayComeAsArraysOfTheirValuesInOrder) {
  // Each record may be an array of its field values in declaration order: availability, manifest,
  // version, and within availability group then progress.
  Json as_array =
      Json::array({Json::array({1, 100}), Json::array({"ab", 12, "http://127.0.0.1/m.json"}),
                   Json::array({"17.0.8", "2023-07-18"})});
  auto index = read_java_runtime_index(index_with({{"jre-legacy", {as_array}}}).dump());
  ASSERT_TRUE(index) << index.error().text();
  const auto& info = index->linux_x64.at("jre-legacy").at(0);
  EXPECT_EQ(info.availability.progress, 100u);
  EXPECT_EQ(info.manifest.size, 12u);
  EXPECT_EQ(info.version.released, "2023-07-18");

  // A short array fails with its length and the expected count: one value where Availability has
  // two.
  as_array[0] = Json::array({1});
  EXPECT_EQ(error_of(index_with({{"jre-legacy", {as_array}}}).dump()),
            "invalid length 1, expected struct Availability with 2 elements");
  // In the array form an optional value must be present: "lzma" as null.
  Json raw = Json::array({"ab", 1, "u"});
  Json manifest = {
      {"files",
       {{"a",
         {{"type", "file"}, {"executable", false}, {"downloads", Json::array({nullptr, raw})}}},
        {"b", {{"type", "file"}, {"executable", false}, {"downloads", Json::array({raw})}}}}}};
  EXPECT_EQ(manifest_error(manifest.dump()),
            "invalid length 1, expected struct JavaFileDownloads with 2 elements");
  // With only entry "a" left, whose lzma is given as null, the manifest reads.
  manifest["files"].erase("b");
  EXPECT_EQ(manifest_error(manifest.dump()), "");
}

TEST(JavaRuntimeIndex, NumbersMustBeUnsignedIntegersAndNothingMayFollowTheDocument) {
  // -1, 1.5 and the string "12" are each refused for an unsigned size.
  for (Json size : {Json(-1), Json(1.5), Json("12")}) {
    Json info = runtime_info();
    info["manifest"]["size"] = size;
    EXPECT_NE(error_of(index_with({{"jre-legacy", {info}}}).dump()), "") << size;
  }
  std::string good = index_with(Json::object()).dump();
  // Trailing white space is allowed; any other trailing character fails the read.
  EXPECT_EQ(error_of(good + " \n"), "");
  EXPECT_EQ(error_of(good + " x"), "trailing characters");
}

TEST(JavaManifest, EntriesAreChosenByTheirTypeWhereverItStands) {
  Json raw = {{"sha1", "ab"}, {"size", 3}, {"url", "http://127.0.0.1/f"}};
  struct Case {
    std::string entry;
    std::string error;
  } cases[] = {
      {R"({"downloads": {"raw": )" + raw.dump() + R"(}, "executable": true, "type": "file"})", ""},
      {R"({"type": "file", "downloads": {"lzma": null, "raw": )" + raw.dump() +
           R"(}, "executable": false, "new": [1]})",
       ""},
      {R"({"type": "directory", "anything": {"x": 1}})", ""},
      {R"({"target": "../x", "type": "link"})", ""},
      {R"({"type": "Directory"})",
       "unknown variant `Directory`, expected one of `file`, `directory`, `link`"},
      {R"({"target": "../x"})", "missing field `type`"},
      {R"({"type": "link", "target": "a", "type": "link"})", "duplicate field `type`"},
      {R"({"type": "link"})", "missing field `target`"},
      {R"({"type": "file", "downloads": {}, "executable": true})", "missing field `raw`"},
      {R"({"type": "file", "downloads": {"raw": )" + raw.dump() + "}}",
       "missing field `executable`"},
      {R"(["link", "../x"])",
       "invalid type: sequence, expected internally tagged enum JavaFileInfo"},
  };
  // Each entry is read at path "p" of a one-file manifest. An array entry is refused because only
  // an object carries a tag.
  for (const auto& c : cases) {
    EXPECT_EQ(manifest_error(R"({"files": {"p": )" + c.entry + "}}"), c.error) << c.entry;
  }
  // The same path twice keeps the later entry, even when its type differs.
  auto read = read_java_manifest(R"({"files": {"p": {"type": "directory"},
                                                   "p": {"type": "link", "target": "t"}}})");
  ASSERT_TRUE(read);
  EXPECT_EQ(std::get<JavaLink>(read->files.at("p")).target, "t");
}

}  // namespace
}  // namespace brask::install::java
