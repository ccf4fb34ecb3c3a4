/*
 * Checks resolve_libraries against small inline library lists. The cases cover Maven paths and
 * roots, artifacts taken as written, native selection per system, exclusion by rules and
 * clientreq, and whole-list failure on an unusable entry. The helpers fix the library root to a
 * test host and the platform to a chosen OS, Linux on x64 by default. Results therefore do not
 * depend on the machine running the tests.
 */
#include "version/libraries.hpp"

#include <gtest/gtest.h>

namespace brask::version {
namespace {

// Only the OS name and arch vary between cases; the platform version stays "1.0.0".
ResolveOptions on(const char* os_name, const char* arch = "x64") {
  ResolveOptions options;
  options.library_root = "https://libraries.example/";
  options.platform = Platform{os_name, "1.0.0", arch};
  return options;
}

std::expected<std::vector<ResolvedLibrary>, VersionError> resolve(
    const char* libraries, const ResolveOptions& options = on("linux")) {
  // The JSON text is parsed and its elements are passed as the span of entries.
  return resolve_libraries(SortedJson::parse(libraries).get<std::vector<SortedJson>>(), options);
}

std::vector<ResolvedLibrary> resolved(const char* libraries,
                                      const ResolveOptions& options = on("linux")) {
  auto r = resolve(libraries, options);
  // On failure the error text is printed and an empty list returned, so the comparison fails
  // instead of the test crashing.
  EXPECT_TRUE(r) << r.error().text();
  return r ? *r : std::vector<ResolvedLibrary>{};
}

TEST(Libraries, MavenCoordinatesGivePathsBelowTheirRepository) {
  EXPECT_EQ(resolved(R"([
    {"name": "org.example:lib:1.0", "url": "https://maven.example/"},
    {"name": "org.example.deep:tool:2.0.1"},
    {"name": "net.fabricmc:fabric-loader:0.15.11", "url": "https://maven.example/releases"}
  ])"),
            (std::vector<ResolvedLibrary>{
                {false, std::nullopt, "https://maven.example/org/example/lib/1.0/lib-1.0.jar",
                 "org/example/lib/1.0/lib-1.0.jar", std::nullopt},
                {false, std::nullopt,
                 "https://libraries.example/org/example/deep/tool/2.0.1/tool-2.0.1.jar",
                 "org/example/deep/tool/2.0.1/tool-2.0.1.jar", std::nullopt},
                // The root is used as written: nothing is put between it and the path.
                {false, std::nullopt,
                 "https://maven.example/releasesnet/fabricmc/fabric-loader/0.15.11/"
                 "fabric-loader-0.15.11.jar",
                 "net/fabricmc/fabric-loader/0.15.11/fabric-loader-0.15.11.jar", std::nullopt},
            }));
  // Default options use the game's library service as the root.
  EXPECT_EQ(resolved(R"([{"name":"a:b:1"}])", ResolveOptions{}).at(0).url,
            "https://libraries.minecraft.net/a/b/1/b-1.jar");
}

TEST(Libraries, ArtifactsAreTakenAsWritten) {
  // Several behaviours are checked here. Extra members such as "extra" are ignored, and a null
  // sha1 or size counts as absent. An artifact without a name is accepted. Identical entries are
  // both kept rather than merged.
  EXPECT_EQ(resolved(R"([
    {"name": "com.mojang:brigadier:1.0.18", "downloads": {"artifact": {
      "path": "com/mojang/brigadier/1.0.18/brigadier-1.0.18.jar", "sha1": "c1ef1234",
      "size": 77392, "url": "https://libraries.example/brigadier.jar", "extra": 1}}},
    {"downloads": {"artifact": {"path": "p/q.jar", "url": "u", "sha1": null, "size": null}}},
    {"name": "x:y:1", "downloads": {"artifact": {"path": "x/y.jar", "url": "u"}}},
    {"name": "x:y:1", "downloads": {"artifact": {"path": "x/y.jar", "url": "u"}}}
  ])"),
            (std::vector<ResolvedLibrary>{
                {false, 77392, "https://libraries.example/brigadier.jar",
                 "com/mojang/brigadier/1.0.18/brigadier-1.0.18.jar", "c1ef1234"},
                {false, std::nullopt, "u", "p/q.jar", std::nullopt},
                {false, std::nullopt, "u", "x/y.jar", std::nullopt},
                {false, std::nullopt, "u", "x/y.jar", std::nullopt},
            }));
}

TEST(Libraries, NativesAreChosenForTheRunningSystem) {
  const char* lwjgl = R"([{
    "name": "org.lwjgl.lwjgl:lwjgl-platform:2.9.4",
    "natives": {"linux": "natives-linux", "osx": "natives-osx",
                "windows": "natives-windows-${arch}"},
    "downloads": {
      "artifact": {"path": "main.jar", "url": "https://l.example/main.jar"},
      "classifiers": {
        "natives-linux": {"path": "natives/linux.jar", "url": "https://l.example/linux.jar",
                          "sha1": "aa", "size": 10},
        "natives-windows-64": {"path": "natives/windows.jar", "url": "https://l.example/w.jar",
                               "sha1": 5, "size": -1},
        "natives-osx": {"path": "natives/osx.jar"}
      }
    }
  }])";
  // On Linux the "natives-linux" record is complete, so its size and sha1 are taken and the plain
  // artifact is ignored.
  EXPECT_EQ(resolved(lwjgl, on("linux")),
            (std::vector<ResolvedLibrary>{
                {true, 10, "https://l.example/linux.jar", "natives/linux.jar", "aa"}}));
  // "${arch}" is 64 whatever the system; a checksum or size of the wrong type is left out.
  EXPECT_EQ(resolved(lwjgl, on("windows", "x86")),
            (std::vector<ResolvedLibrary>{{true, std::nullopt, "https://l.example/w.jar",
                                           "natives/windows.jar", std::nullopt}}));
  // A classifier record without url falls back to the coordinates with the classifier.
  EXPECT_EQ(resolved(lwjgl, on("osx")),
            (std::vector<ResolvedLibrary>{
                {true, std::nullopt,
                 "https://libraries.example/org/lwjgl/lwjgl/lwjgl-platform/2.9.4/"
                 "lwjgl-platform-2.9.4-natives-osx.jar",
                 "org/lwjgl/lwjgl/lwjgl-platform/2.9.4/lwjgl-platform-2.9.4-natives-osx.jar",
                 std::nullopt}}));
  // Without natives for this system the entry is an ordinary artifact.
  EXPECT_EQ(resolved(R"([{"natives": {"osx": "natives-osx"}, "name": "a:b:1",
                          "downloads": {"artifact": {"path": "a/b.jar", "url": "u"}}}])"),
            (std::vector<ResolvedLibrary>{{false, std::nullopt, "u", "a/b.jar", std::nullopt}}));
}

TEST(Libraries, RulesAndClientreqExcludeEntries) {
  auto r = resolved(R"([
    {"name": "a:only-osx:1", "rules": [{"action": "allow", "os": {"name": "osx"}}]},
    {"name": "a:not-osx:1", "rules": [{"action": "allow"},
                                      {"action": "disallow", "os": {"name": "osx"}}]},
    {"name": "a:feature:1", "rules": [{"action": "allow", "features": {"x": true}}]},
    {"name": "a:server-only:1", "clientreq": false},
    {"name": "a:client:1", "clientreq": true},
    {"name": "a:text:1", "clientreq": "false"},
    {"name": "a:odd-rules:1", "rules": {"action": "disallow"}}
  ])");
  std::vector<std::string> paths;
  for (const auto& library : r) paths.push_back(library.path);
  // On Linux, three entries are left out: only-osx has no rule that allows it, the feature rule
  // cannot allow without features, and clientreq false excludes server-only. A clientreq given as
  // text and rules given as an object change nothing.
  EXPECT_EQ(paths,
            (std::vector<std::string>{"a/not-osx/1/not-osx-1.jar", "a/client/1/client-1.jar",
                                      "a/text/1/text-1.jar", "a/odd-rules/1/odd-rules-1.jar"}));
}

TEST(Libraries, UnusableEntriesFailTheWholeList) {
  // Each case pairs a library list with the exact error text expected. The first case shows that a
  // valid entry before a bad one does not save the list.
  struct Case {
    const char* libraries;
    const char* error;
  } cases[] = {
      {R"([{"name":"a:b:1"},{"name":"org.example:lib:1.0:natives"}])", "Bad Version JSON"},
      {R"([{"name":"a:b"}])", "Bad Version JSON"},
      {R"([{"name":5}])", "Bad Version JSON"},
      {R"([{}])", "Bad Version JSON"},
      {R"([{"downloads":{"artifact":{"path":"p"}}}])", "missing field `url`"},
      {R"([{"downloads":{"artifact":{}}}])", "missing field `url`"},
      {R"([{"downloads":{"artifact":{"path":"p","url":"u","size":-1}}}])",
       "invalid value: integer `-1`, expected u64"},
      {R"([{"downloads":{"artifact":{"path":"p","url":"u","size":"1"}}}])",
       "invalid type: string \"1\", expected u64"},
      // Paths that could leave the libraries folder.
      {R"([{"downloads":{"artifact":{"path":"../../.bashrc","url":"u"}}}])", "Bad Version JSON"},
      {R"([{"downloads":{"artifact":{"path":"/etc/passwd","url":"u"}}}])", "Bad Version JSON"},
      {R"([{"downloads":{"artifact":{"path":"a\\..\\..\\b","url":"u"}}}])", "Bad Version JSON"},
      {R"([{"name":"..:..:..","url":"u"}])", "Bad Version JSON"},
      {R"([{"name":"org:../../evil:1"}])", "Bad Version JSON"},
      {R"([{"name":"a:b:1","natives":{"linux":"/../../x"}}])", "Bad Version JSON"},
      {R"([{"name":"a:b:1","natives":{"linux":"n"},
            "downloads":{"classifiers":{"n":{"path":"../n.so","url":"u"}}}}])",
       "Bad Version JSON"},
  };
  for (const auto& c : cases) {
    auto r = resolve(c.libraries);
    // ASSERT_FALSE stops at the first list that unexpectedly resolves, before its error would be
    // read.
    ASSERT_FALSE(r) << c.libraries;
    EXPECT_EQ(r.error().text(), c.error) << c.libraries;
  }
  // A strict artifact failure has kind JsonParse, not only the matching text.
  auto parse = resolve(R"([{"downloads":{"artifact":{}}}])");
  EXPECT_EQ(parse.error().kind, VersionError::Kind::JsonParse);
}

}  // namespace
}  // namespace brask::version
