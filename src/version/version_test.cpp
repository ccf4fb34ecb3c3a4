/*
 * Checks the version file reader and writer end to end: the exact error texts both readers give,
 * the full-key layout of written files, the whole-number launcher version, which members survive a
 * write, and the text and record of each error kind. Written text is compared byte for byte, so
 * any change to key order, indent or null handling shows here.
 */
#include "version/version.hpp"

#include <gtest/gtest.h>

namespace brask::version {
namespace {

// Each malformed text must fail in both parse_version_json and deserialize_version with the same
// wording. Positions are 1-based and point where the reader stopped: 14 in the duplicate-id case
// is the closing quote of the second key.
TEST(VersionJson, ReaderFaultsCarryTheReadersTextsWithLineAndColumn) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({})", "missing field `id` at line 1 column 2"},
      {R"({"id":"a","id":"b"})", "duplicate field `id` at line 1 column 14"},
      {R"({"id":"x"} x)", "trailing characters at line 1 column 12"},
      {R"("s")", "invalid type: string \"s\", expected struct Version at line 1 column 3"},
      {R"(["a"])", "invalid length 1, expected struct Version with 19 elements at line 1 column 5"},
      {R"({"id":"x","libraries":{}})",
       "invalid type: map, expected a sequence at line 1 column 22"},
      {R"({"id":"x","minimumLauncherVersion":21.5})",
       "invalid type: floating point `21.5`, expected i32 at line 1 column 39"},
      {R"({"id":"x","minimumLauncherVersion":3e9})",
       "invalid type: floating point `3000000000.0`, expected i32 at line 1 column 38"},
      {R"({"id":"x","minimumLauncherVersion":2147483648})",
       "invalid value: integer `2147483648`, expected i32 at line 1 column 45"},
      {R"({"id":"x","downloads":{"client":{"sha1":"a","url":"u"}}})",
       "missing field `size` at line 1 column 54"},
      {R"({"id":"x","downloads":[]})",
       "invalid type: sequence, expected a map at line 1 column 22"},
      {R"({"id":"x","arguments":"a"})",
       "invalid type: string \"a\", expected struct Arguments at line 1 column 25"},
      {R"({"id":"x","arguments":[[]]})",
       "invalid length 1, expected struct Arguments with 2 elements at line 1 column 26"},
      {R"({"id":"x","assetIndex":[1,"u","i"]})",
       "invalid length 3, expected struct AssetIndex with 5 elements at line 1 column 34"},
      {R"({"id":"x","assetIndex":{"size":-1}})",
       "invalid value: integer `-1`, expected u64 at line 1 column 33"},
      {R"({"id":"x","logging":{"client":5}})",
       "invalid type: integer `5`, expected struct Logging at line 1 column 31"},
      {R"({"id":"x","logging":{"client":{"file":true}}})",
       "invalid type: boolean `true`, expected struct LoggingFileDownload at line 1 column 42"},
      {R"({"id":"x","javaVersion":{"component":"c","majorVersion":"8"}})",
       "invalid type: string \"8\", expected i32 at line 1 column 59"},
      {"{\n  \"id\": \"x\",\n  \"jar\": 3\n}",
       "invalid type: integer `3`, expected a string at line 3 column 10"},
      {R"({"id":"x",})", "trailing comma at line 1 column 11"},
      {R"({"id":"x","libraries":[)", "EOF while parsing a list at line 1 column 23"},
  };
  for (const auto& c : cases) {
    auto r = parse_version_json(c.text);
    ASSERT_FALSE(r) << c.text;
    // The wrapper keeps the reader's text untouched as its detail, so text() equals the raw
    // reader's message.
    EXPECT_EQ(r.error().kind, VersionError::Kind::JsonParse);
    EXPECT_EQ(r.error().text(), c.error) << c.text;
    auto raw = deserialize_version(c.text);
    ASSERT_FALSE(raw);
    EXPECT_EQ(raw.error().text(), c.error);
  }

  // The object, the libraries list and 126 more lists make 128 levels of nesting. The error points
  // at the last bracket: 23 + 126 = column 149.
  std::string deep = R"({"id":"x","libraries":[)" + std::string(126, '[');
  EXPECT_EQ(parse_version_json(deep).error().text(),
            "recursion limit exceeded at line 1 column 149");
}

// Absent optionals are not skipped on writing: all 19 keys appear in Record order, each absent one
// as null.
TEST(VersionJson, TheSmallestFileIsWrittenBackWithEveryKey) {
  auto v = parse_version_json(R"({"id":"x"})");
  ASSERT_TRUE(v);
  EXPECT_EQ(write_version_json(*v),
            "{\n"
            "  \"id\": \"x\",\n"
            "  \"time\": null,\n"
            "  \"type\": null,\n"
            "  \"releaseTime\": null,\n"
            "  \"inheritsFrom\": null,\n"
            "  \"minimumLauncherVersion\": null,\n"
            "  \"minecraftArguments\": null,\n"
            "  \"arguments\": null,\n"
            "  \"mainClass\": null,\n"
            "  \"libraries\": null,\n"
            "  \"jar\": null,\n"
            "  \"assetIndex\": null,\n"
            "  \"assets\": null,\n"
            "  \"downloads\": null,\n"
            "  \"client\": null,\n"
            "  \"server\": null,\n"
            "  \"logging\": null,\n"
            "  \"javaVersion\": null,\n"
            "  \"clientVersion\": null\n"
            "}");
}

// Old Forge installers wrote the launcher version with a zero fraction; it is that whole number.
TEST(VersionJson, ALauncherVersionWithAZeroFractionIsTheWholeNumber) {
  struct Case {
    const char* number;
    std::int32_t value;
  } cases[] = {{"14.0", 14}, {"14", 14}, {"-3.0", -3}, {"2.1e1", 21}, {"0.0", 0}};
  // 2.1e1 is the float 21.0 and -3.0 a negative whole float, and both are accepted. Each value
  // must be written back as an integer followed by a comma, since minimumLauncherVersion is never
  // the last key.
  for (const auto& c : cases) {
    auto v =
        parse_version_json(std::string(R"({"id":"x","minimumLauncherVersion":)") + c.number + "}");
    ASSERT_TRUE(v) << c.number << ": " << v.error().text();
    EXPECT_EQ(v->minimum_launcher_version, c.value) << c.number;
    EXPECT_NE(write_version_json(*v).find("\"minimumLauncherVersion\": " + std::to_string(c.value) +
                                          ",\n"),
              std::string::npos)
        << c.number;
  }
}

TEST(VersionJson, WritingSortsLibraryKeysAndDropsWhatTheRecordDoesNotHold) {
  // The text is left open so that each use below appends its own closing members.
  const std::string members = R"({
    "complianceLevel": 1,
    "id": "x",
    "minimumLauncherVersion": -3,
    "libraries": [{"url": "https://maven.example/", "name": "org.example:lib:1.0"}, null],
    "assetIndex": {"id": "17", "sha1": "abc", "size": 1, "totalSize": 2, "url": "u"},
    "arguments": {"game": ["--demo", {"value": "v", "rules": []}], "jvm": []},
    "downloads": {"client": {"sha1": "a", "size": 1, "url": "u1"},
                  "client": {"sha1": "b", "size": 2, "url": "u2"}},)";
  // A repeated member fails even when one of them is null.
  auto v = parse_version_json(members + "\n    \"libraries\": null}");
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().text(), "duplicate field `libraries` at line 10 column 15");

  // A repeated key inside the downloads map is accepted and the later entry wins (u2), unlike a
  // repeated Version member. The unknown complianceLevel is dropped.
  v = parse_version_json(members + R"(
    "javaVersion": {"component": "java-runtime-delta", "majorVersion": 21}
  })");
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(v->minimum_launcher_version, -3);
  EXPECT_EQ(v->downloads->at("client").url, "u2");
  // Generic JSON values such as library entries and argument objects come out with sorted keys, so
  // name comes before url and rules before value. Record fields keep their declared order,
  // including assetIndex's sha1.
  EXPECT_EQ(write_version_json(*v),
            R"({
  "id": "x",
  "time": null,
  "type": null,
  "releaseTime": null,
  "inheritsFrom": null,
  "minimumLauncherVersion": -3,
  "minecraftArguments": null,
  "arguments": {
    "game": [
      "--demo",
      {
        "rules": [],
        "value": "v"
      }
    ],
    "jvm": []
  },
  "mainClass": null,
  "libraries": [
    {
      "name": "org.example:lib:1.0",
      "url": "https://maven.example/"
    },
    null
  ],
  "jar": null,
  "assetIndex": {
    "size": 1,
    "url": "u",
    "id": "17",
    "totalSize": 2,
    "sha1": "abc"
  },
  "assets": null,
  "downloads": {
    "client": {
      "sha1": "b",
      "size": 2,
      "url": "u2"
    }
  },
  "client": null,
  "server": null,
  "logging": null,
  "javaVersion": {
    "component": "java-runtime-delta",
    "majorVersion": 21
  },
  "clientVersion": null
})");
  // What was written reads back as the same record.
  EXPECT_EQ(parse_version_json(write_version_json(*v)), v);
}

TEST(VersionJson, ErrorsShowTheirTextAndRecord) {
  EXPECT_EQ(VersionError::bad_version_json().text(), "Bad Version JSON");
  EXPECT_EQ(VersionError::bad_version_json().to_record().dump(), R"({"kind":"BadVersionJson"})");
  VersionError invalid{VersionError::Kind::InvalidMinecraftVersion, {}};
  EXPECT_EQ(invalid.text(), "Invalid Minecraft version");
  // The Io message is os_error_text's wording with the OS error number in parentheses. Kinds
  // without payload produce a record holding kind alone.
  auto io = VersionError::io(std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_EQ(io.to_record().dump(),
            R"x({"kind":"Io","message":"No such file or directory (os error 2)"})x");
  auto parse = parse_version_json("{}").error();
  EXPECT_EQ(parse.to_record().dump(),
            R"({"kind":"JsonParse","message":"missing field `id` at line 1 column 2"})");
}

}  // namespace
}  // namespace brask::version
