// The Java-runtime service of the fake game services: an index that offers, on every platform
// but "gamecore", one runtime for each component, and that runtime's file manifest. The runtime
// is the machine's JDK in disguise: its `bin/java` is a script that runs it.
#include <fmt/format.h>

#include "support/fake_game_tree.hpp"
#include "support/java_fixtures.hpp"

namespace brask::testing::fake_tree {
namespace {

std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

Json raw_file(Tree& tree, std::string_view name, std::string bytes, bool executable) {
  auto hash = sha1_hex(bytes);
  auto size = bytes.size();
  auto url =
      tree.add("java_runtime_meta", fmt::format("/v1/objects/{}/{}", hash, name), std::move(bytes));
  return {{"downloads", {{"raw", {{"sha1", hash}, {"size", size}, {"url", url}}}}},
          {"executable", executable},
          {"type", "file"}};
}

}  // namespace

void add_java_runtime(Tree& tree) {
  std::string script = "#!/bin/sh\nexec " + shell_quoted(java_executable().string()) + " \"$@\"\n";
  Json files = Json::object();
  files["bin"] = {{"type", "directory"}};
  files["bin/java"] = raw_file(tree, "java", script, true);
  files["legal"] = {{"type", "directory"}};
  files["legal/java.base"] = {{"type", "directory"}};
  files["legal/java.base/LICENSE"] = raw_file(tree, "LICENSE", "A fake licence.\n", false);
  files["legal/java.desktop"] = {{"type", "directory"}};
  files["legal/java.desktop/LICENSE"] = {{"target", "../java.base/LICENSE"}, {"type", "link"}};
  // The second form of a file is listed the way the service lists it, and never fetched.
  Json release = raw_file(tree, "release", "JAVA_VERSION=\"17.0.8\"\n", false);
  release["downloads"]["lzma"] = nullptr;
  files["release"] = release;
  std::string manifest = Json{{"files", files}}.dump();
  auto manifest_hash = sha1_hex(manifest);
  auto manifest_url =
      tree.add("java_runtime_meta", fmt::format("/v1/packages/{}/manifest.json", manifest_hash),
               manifest, "application/json");

  Json runtime = {
      {"availability", {{"group", 6}, {"progress", 100}}},
      {"manifest", {{"sha1", manifest_hash}, {"size", manifest.size()}, {"url", manifest_url}}},
      {"version", {{"name", "17.0.8"}, {"released", "2023-07-18T12:00:00+00:00"}}}};
  Json components = Json::object();
  for (std::string_view component : {std::string_view("java-runtime-delta"),
                                     fake_game::kJavaComponent, std::string_view("jre-legacy")}) {
    components[std::string(component)] = Json::array({runtime});
  }
  Json index = Json::object();
  index["gamecore"] = Json::object();
  for (auto platform : {"linux", "linux-i386", "mac-os", "mac-os-arm64", "windows-arm64",
                        "windows-x64", "windows-x86"}) {
    index[platform] = components;
  }
  tree.add_json("java_runtime_meta", fake_game::kRuntimeIndexPath, index);
}

}  // namespace brask::testing::fake_tree
