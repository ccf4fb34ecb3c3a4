/*
 * Builds in memory every file the fake game services serve, keyed by service prefix plus path,
 * with addresses written against the Tree's base. add_game serves the asset objects first, then
 * two asset indexes over those same objects, the modern and old library lists, and a logging
 * configuration. It then builds one version file per kVersions entry and finally the manifest.
 * Each file embeds the addresses and digests of files added before it, which is why this order is
 * needed. library() serves a jar at its repository path and builds its download record through
 * artifact(), which reads the served bytes back from the tree.
 */
#include "support/fake_game_tree.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "shared/digest.hpp"
#include "support/jar_builder.hpp"
#include "support/java_fixtures.hpp"

namespace brask::testing::fake_tree {
namespace {

// Looks the name up in kFakeGameServices. An unknown name throws, so a misspelt service fails
// while the tree is built instead of producing an address nobody serves.
std::string_view prefix_of(std::string_view service) {
  for (const auto& [name, prefix] : kFakeGameServices) {
    if (name == service) return prefix;
  }
  throw std::invalid_argument("no fake service " + std::string(service));
}

std::string digest_hex(shared::DigestKind kind, std::string_view bytes) {
  shared::Digest digest(kind);
  digest.update(bytes);
  return digest.finish_hex();
}

// A one-rule list that allows an entry only on the named system.
Json allow_only(std::string_view os) {
  return Json::array({{{"action", "allow"}, {"os", {{"name", os}}}}});
}

// --- Game versions -------------------------------------------------------------------------

struct GameVersion {
  std::string_view id;
  std::string_view type;
  std::string_view release_time;
  bool modern;  // argument lists and a Java component, or one argument text and natives
};

// Listed newest first, as the manifest lists them. Only the last entry uses the old layout and the
// old asset index.
constexpr GameVersion kVersions[] = {
    {fake_game::kNewestRelease, "release", "2024-08-08T12:24:45+00:00", true},
    {fake_game::kSnapshot, "snapshot", "2024-04-03T13:16:41+00:00", true},
    {fake_game::kRelease, "release", "2023-06-12T13:25:51+00:00", true},
    {fake_game::kOldRelease, "release", "2014-05-14T17:29:23+00:00", false},
};

Json modern_arguments() {
  Json game =
      Json::array({"--username",    "${auth_player_name}",  "--version",   "${version_name}",
                   "--gameDir",     "${game_directory}",    "--assetsDir", "${assets_root}",
                   "--assetIndex",  "${assets_index_name}", "--uuid",      "${auth_uuid}",
                   "--accessToken", "${auth_access_token}", "--clientId",  "${clientid}",
                   "--xuid",        "${auth_xuid}",         "--userType",  "${user_type}",
                   "--versionType", "${version_type}"});
  // These arguments are gated on features, so they apply only when the demo or custom-resolution
  // feature is reported.
  game.push_back({{"rules", {{{"action", "allow"}, {"features", {{"is_demo_user", true}}}}}},
                  {"value", "--demo"}});
  game.push_back(
      {{"rules", {{{"action", "allow"}, {"features", {{"has_custom_resolution", true}}}}}},
       {"value", {"--width", "${resolution_width}", "--height", "${resolution_height}"}}});
  Json jvm = Json::array();
  jvm.push_back({{"rules", allow_only("osx")}, {"value", {"-XstartOnFirstThread"}}});
  jvm.push_back({{"rules", allow_only("windows")},
                 {"value",
                  "-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_javaw.exe_"
                  "minecraft.exe.heapdump"}});
  // This rule matches by architecture rather than by system name.
  jvm.push_back(
      {{"rules", {{{"action", "allow"}, {"os", {{"arch", "x86"}}}}}}, {"value", "-Xss1M"}});
  // These JVM arguments have no rules and end with the class-path placeholder after "-cp".
  for (const char* text :
       {"-Djava.library.path=${natives_directory}", "-Dminecraft.launcher.brand=${launcher_name}",
        "-Dminecraft.launcher.version=${launcher_version}", "-cp", "${classpath}"}) {
    jvm.push_back(text);
  }
  return {{"game", game}, {"jvm", jvm}};
}

// The jar holds a manifest and one file named like that system's native library. Each system's jar
// therefore differs in both file name and content.
std::string natives_jar(std::string_view os) {
  JarBuilder jar;
  jar.add("META-INF/MANIFEST.MF", fmt::format("Manifest-Version: 1.0\r\nAutomatic-Module-Name: "
                                              "org.lwjgl.natives.{}\r\n\r\n",
                                              os));
  jar.add(os == "windows" ? "lwjgl64.dll"
          : os == "osx"   ? "liblwjgl.dylib"
                          : "liblwjgl.so",
          fmt::format("native code for {}\n", os));
  return jar.bytes();
}

// A jar whose one class-path entry holds `size` bytes that do not compress, as real libraries'
// classes hardly do.
std::string padded_jar(std::string_view coordinates, std::size_t size) {
  std::string bytes(size, '\0');
  // The coordinates are folded into a 64-bit state byte by byte. Each library thus gets its own
  // padding, and the same padding in every run.
  std::uint64_t state = 14695981039346656037u;  // the same bytes in every run
  for (char c : coordinates) state = (state ^ static_cast<unsigned char>(c)) * 1099511628211u;
  for (auto& byte : bytes) {
    // Each byte is the top 8 bits of the state after one multiply-and-add step on the state.
    state = state * 6364136223846793005u + 1442695040888963407u;
    byte = static_cast<char>(state >> 56);
  }
  JarBuilder jar;
  jar.add("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n\r\n");
  // The padding is stored, not deflated, so the jar is about `size` bytes plus headers and the
  // size option sets the download size directly.
  jar.add("padding.bin", std::move(bytes), ZipMethod::Stored);
  return jar.bytes();
}

Json modern_libraries(Tree& tree, const FakeGameOptions& options) {
  Json out = Json::array();
  // The extra padded libraries come first, named library-0, library-1 and so on, each holding
  // extra_library_size bytes.
  for (std::size_t i = 0; i < options.extra_libraries; ++i) {
    auto name = fmt::format("org.example.fake:library-{}:1.0", i);
    out.push_back(library(tree, "libraries", name, padded_jar(name, options.extra_library_size)));
  }
  out.push_back(library(tree, "libraries", "com.mojang:brigadier:1.1.8",
                        plain_jar("com.mojang:brigadier:1.1.8")));
  out.push_back(
      library(tree, "libraries", "org.lwjgl:lwjgl:3.3.1", plain_jar("org.lwjgl:lwjgl:3.3.1")));
  // The three natives jars are each limited to one system. The macOS classifier is
  // "natives-macos", while its rule uses the name "osx".
  for (auto [classifier, os] :
       {std::pair{"natives-linux", "linux"}, std::pair{"natives-macos", "osx"},
        std::pair{"natives-windows", "windows"}}) {
    auto name = fmt::format("org.lwjgl:lwjgl:3.3.1:{}", classifier);
    Json entry = library(tree, "libraries", name, natives_jar(os));
    entry["rules"] = allow_only(os);
    out.push_back(entry);
  }
  Json bridge = library(tree, "libraries", "ca.weblite:java-objc-bridge:1.1",
                        plain_jar("ca.weblite:java-objc-bridge:1.1"));
  bridge["rules"] = allow_only("osx");
  out.push_back(bridge);
  return out;
}

Json old_libraries(Tree& tree) {
  Json out = Json::array();
  out.push_back(library(tree, "libraries", "net.sf.jopt-simple:jopt-simple:4.5",
                        plain_jar("net.sf.jopt-simple:jopt-simple:4.5")));
  Json twitch =
      library(tree, "libraries", "tv.twitch:twitch:5.16", plain_jar("tv.twitch:twitch:5.16"));
  // An allow-all rule is followed by a disallow for osx. A resolver that lets the last matching
  // rule decide keeps this entry everywhere except osx.
  twitch["rules"] = {{{"action", "allow"}}, {{"action", "disallow"}, {"os", {{"name", "osx"}}}}};
  out.push_back(twitch);
  out.push_back(library(tree, "libraries", "org.lwjgl.lwjgl:lwjgl:2.9.1",
                        plain_jar("org.lwjgl.lwjgl:lwjgl:2.9.1")));
  // Only native code, one jar per system, unpacked at launch instead of put on the class path.
  Json classifiers = Json::object();
  for (auto os : {"linux", "osx", "windows"}) {
    // Each natives jar is served first, because artifact() describes only files already in the
    // tree.
    auto path = maven_path(fmt::format("org.lwjgl.lwjgl:lwjgl-platform:2.9.1:natives-{}", os));
    tree.add("libraries", "/" + path, natives_jar(os), "application/java-archive");
    classifiers[fmt::format("natives-{}", os)] = artifact(tree, "libraries", "/" + path);
  }
  // This entry has no "artifact", only classifiers. "natives" maps each system name to its
  // classifier, and "extract" leaves META-INF/ out when unpacking.
  out.push_back(
      {{"downloads", {{"classifiers", classifiers}}},
       {"extract", {{"exclude", {"META-INF/"}}}},
       {"name", "org.lwjgl.lwjgl:lwjgl-platform:2.9.1"},
       {"natives",
        {{"linux", "natives-linux"}, {"osx", "natives-osx"}, {"windows", "natives-windows"}}}});
  return out;
}

// The objects of both asset indexes: numbered sounds of the configured size, one icon, and a
// second name for the first object (two names, one file).
Json asset_objects(Tree& tree, const FakeGameOptions& options) {
  Json objects = Json::object();
  // Hashes each object's bytes and serves them below assets at /<first two hex digits>/<hash>.
  auto add = [&](const std::string& name, std::string bytes) {
    auto hash = sha1_hex(bytes);
    objects[name] = {{"hash", hash}, {"size", bytes.size()}};
    tree.add("assets", "/" + hash.substr(0, 2) + "/" + hash, std::move(bytes));
  };
  for (std::size_t i = 0; i < options.asset_objects; ++i) {
    auto bytes = fmt::format("fake asset {}\n", i);
    // Short texts are padded with '~' up to asset_object_size, and longer ones keep their length.
    // For example, with size 64, "fake asset 3\n" (13 bytes) gets 51 '~'.
    if (bytes.size() < options.asset_object_size) bytes.resize(options.asset_object_size, '~');
    add(fmt::format("minecraft/sounds/fake/{}.ogg", i), std::move(bytes));
  }
  add("icons/minecraft.icns", "fake icon\n");
  // The copy entry reuses object 0's hash and size, so two names share one served file. With zero
  // objects there is no object 0 to copy.
  if (options.asset_objects > 0)
    objects["minecraft/sounds/fake/copy-of-0.ogg"] = objects["minecraft/sounds/fake/0.ogg"];
  return objects;
}

Json asset_index(Tree& tree, std::string_view id, const Json& objects, bool old) {
  Json index = Json::object();
  // Only the old index is marked "virtual".
  if (old) index["virtual"] = true;
  index["objects"] = objects;
  std::string bytes = index.dump();
  std::uint64_t total = 0;
  // totalSize sums every entry, the copy name included, so the shared file counts twice.
  for (const auto& [name, object] : objects.items()) total += object["size"].get<std::uint64_t>();
  auto hash = sha1_hex(bytes);
  // The index is served under its own digest. The returned sha1 and size come from the same dumped
  // string, so they match the served bytes.
  auto url = tree.add("version_meta", fmt::format("/v1/packages/{}/{}.json", hash, id), bytes,
                      "application/json");
  return {{"id", id}, {"sha1", hash}, {"size", bytes.size()}, {"totalSize", total}, {"url", url}};
}

Json logging_config(Tree& tree) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configuration status=\"WARN\">\n"
      "  <Loggers><Root level=\"info\"/></Loggers>\n</Configuration>\n";
  auto hash = sha1_hex(xml);
  // The logging file is served under its own digest. Its record gives the file's id, digest, size
  // and address.
  auto url = tree.add("version_meta", fmt::format("/v1/objects/{}/client-1.12.xml", hash), xml,
                      "application/xml");
  return {
      {"client",
       {{"argument", "-Dlog4j.configurationFile=${path}"},
        {"file", {{"id", "client-1.12.xml"}, {"sha1", hash}, {"size", xml.size()}, {"url", url}}},
        {"type", "log4j2-xml"}}}};
}

Json client_download(Tree& tree, std::string_view id) {
  Json marker = {{"id", id}, {"name", id}, {"world_version", 1}};
  // The jar is built from the "game" fixture plus a version.json naming the id. Different ids
  // therefore give different bytes and different digest paths.
  std::string jar = java_fixture_jar({"game"}, {JarEntry("version.json", marker.dump(2))});
  auto hash = sha1_hex(jar);
  auto url = tree.add("game_files", fmt::format("/v1/objects/{}/client.jar", hash), jar,
                      "application/java-archive");
  return {{"sha1", hash}, {"size", jar.size()}, {"url", url}};
}

Json version_json(Tree& tree, const GameVersion& v, const Json& modern_index, const Json& old_index,
                  const Json& modern_libs, const Json& old_libs, const Json& logging) {
  Json out = Json::object();
  // Modern versions carry argument lists, a Java component and logging. The old version carries a
  // single minecraftArguments string instead.
  if (v.modern) out["arguments"] = modern_arguments();
  out["assetIndex"] = v.modern ? modern_index : old_index;
  out["assets"] = v.modern ? fake_game::kAssetIndex : fake_game::kOldAssetIndex;
  out["complianceLevel"] = v.modern ? 1 : 0;
  out["downloads"] = {{"client", client_download(tree, v.id)}};
  out["id"] = v.id;
  if (v.modern)
    out["javaVersion"] = {{"component", fake_game::kJavaComponent}, {"majorVersion", 17}};
  out["libraries"] = v.modern ? modern_libs : old_libs;
  if (v.modern) out["logging"] = logging;
  out["mainClass"] = "net.minecraft.client.main.Main";
  if (!v.modern) {
    out["minecraftArguments"] =
        "--username ${auth_player_name} --version ${version_name} --gameDir ${game_directory} "
        "--assetsDir ${assets_root} --assetIndex ${assets_index_name} --uuid ${auth_uuid} "
        "--accessToken ${auth_access_token} --userProperties ${user_properties} "
        "--userType ${user_type}";
  }
  out["minimumLauncherVersion"] = v.modern ? 21 : 13;
  out["releaseTime"] = v.release_time;
  out["time"] = v.release_time;
  out["type"] = v.type;
  return out;
}

}  // namespace

// Joins base, service prefix and path. For example, version_meta with
// "/mc/game/version_manifest_v2.json" gives base + "/meta/mc/game/version_manifest_v2.json".
std::string Tree::url(std::string_view service, std::string_view path) const {
  return base + std::string(prefix_of(service)) + std::string(path);
}

std::string Tree::add(std::string_view service, std::string_view path, std::string bytes,
                      std::string content_type) {
  // The key is prefix plus path, without the base, so it is the same string a request path is
  // looked up by. Adding the same key again replaces the earlier file.
  files[std::string(prefix_of(service)) + std::string(path)] = {std::move(bytes),
                                                                std::move(content_type)};
  return url(service, path);
}

std::string Tree::add_json(std::string_view service, std::string_view path, const Json& value) {
  return add(service, path, value.dump(2), "application/json");
}

std::string sha1_hex(std::string_view bytes) { return digest_hex(shared::DigestKind::Sha1, bytes); }

std::string sha256_hex(std::string_view bytes) {
  return digest_hex(shared::DigestKind::Sha256, bytes);
}

// Splits on every ':' and throws when there are fewer than three fields. Fields after the fourth
// are ignored. For example, "org.lwjgl:lwjgl:3.3.1:natives-linux" becomes
// "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar".
std::string maven_path(std::string_view coordinates) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : coordinates) {
    if (c == ':') {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(part);
  if (parts.size() < 3)
    throw std::invalid_argument("not a Maven name: " + std::string(coordinates));
  std::string group = parts[0];
  // Only the dots of the group become folder separators.
  for (auto& c : group) c = c == '.' ? '/' : c;
  std::string file = parts[1] + "-" + parts[2] + (parts.size() > 3 ? "-" + parts[3] : "") + ".jar";
  return group + "/" + parts[1] + "/" + parts[2] + "/" + file;
}

std::string module_name(std::string_view coordinates) {
  std::string out;
  std::size_t fields = 0;
  bool segment_start = true;
  // Stops at the second ':', so only group and artifact are used. ':' and '.' become '.', other
  // characters that are neither letters, digits nor '_' become '_', and a digit starting a segment
  // gets a leading '_'. For example, "net.sf.jopt-simple:jopt-simple:4.5" gives
  // "net.sf.jopt_simple.jopt_simple".
  for (char c : coordinates) {
    if (c == ':' && ++fields == 2) break;  // group and artifact
    if (c == ':' || c == '.') {
      out += '.';
      segment_start = true;
      continue;
    }
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    bool digit = c >= '0' && c <= '9';
    if (segment_start && digit) out += '_';
    out += letter || digit ? c : '_';
    segment_start = false;
  }
  return out;
}

std::string plain_jar(std::string_view coordinates) {
  JarBuilder jar;
  // Real libraries are modules, or name one: the Forge and NeoForge bootstraps load every
  // library they do not ignore as a module.
  jar.add("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nAutomatic-Module-Name: " +
                                      module_name(coordinates) + "\r\n\r\n");
  jar.add("fake-library.txt", std::string(coordinates) + "\n");
  return jar.bytes();
}

Json artifact(const Tree& tree, std::string_view service, std::string_view path) {
  // The digest and size are computed from the bytes actually served, so they always match them. A
  // path that was never added throws, and "path" drops the leading '/'.
  auto found = tree.files.find(std::string(prefix_of(service)) + std::string(path));
  if (found == tree.files.end()) throw std::logic_error("not served: " + std::string(path));
  const auto& bytes = found->second.bytes;
  return {{"path", path.substr(1)},
          {"sha1", sha1_hex(bytes)},
          {"size", bytes.size()},
          {"url", tree.url(service, path)}};
}

Json library(Tree& tree, std::string_view service, std::string_view coordinates, std::string bytes,
             std::string_view repository) {
  // The repository folder goes before the repository path. With the default empty folder, the path
  // starts with "/".
  auto path = std::string(repository) + "/" + maven_path(coordinates);
  tree.add(service, path, std::move(bytes), "application/java-archive");
  return {{"downloads", {{"artifact", artifact(tree, service, path)}}}, {"name", coordinates}};
}

void add_game(Tree& tree, const FakeGameOptions& options) {
  // Order matters here. The indexes need the objects, and each version file needs the indexes, the
  // libraries and the logging record already served.
  Json objects = asset_objects(tree, options);
  Json modern_index = asset_index(tree, fake_game::kAssetIndex, objects, false);
  Json old_index = asset_index(tree, fake_game::kOldAssetIndex, objects, true);
  Json modern_libs = modern_libraries(tree, options);
  Json old_libs = old_libraries(tree);
  Json logging = logging_config(tree);
  Json entries = Json::array();
  // Each version file is dumped with an indent of 2, hashed and served at
  // /v1/packages/<sha1>/<id>.json. Its manifest entry repeats that digest.
  for (const auto& v : kVersions) {
    std::string bytes =
        version_json(tree, v, modern_index, old_index, modern_libs, old_libs, logging).dump(2);
    auto hash = sha1_hex(bytes);
    auto url = tree.add("version_meta", fmt::format("/v1/packages/{}/{}.json", hash, v.id), bytes,
                        "application/json");
    entries.push_back({{"id", v.id},
                       {"type", v.type},
                       {"url", url},
                       {"time", v.release_time},
                       {"releaseTime", v.release_time},
                       {"sha1", hash},
                       {"complianceLevel", v.modern ? 1 : 0}});
  }
  // The manifest comes last because it names every version file's address and digest.
  tree.add_json(
      "version_meta", "/mc/game/version_manifest_v2.json",
      {{"latest", {{"release", fake_game::kNewestRelease}, {"snapshot", fake_game::kSnapshot}}},
       {"versions", entries}});
}

void add_authlib_injector(Tree& tree) {
  // The agent jar's manifest names its Premain-Class. latest.json gives the jar's address with a
  // SHA-256 checksum rather than a SHA-1.
  std::string jar = java_fixture_jar({"agent"}, {}, {{"Premain-Class", "fake.authlib.Agent"}});
  auto hash = sha256_hex(jar);
  auto url = tree.add("authlib_injector", "/artifact/53/authlib-injector-1.2.5.jar", jar,
                      "application/java-archive");
  tree.add_json("authlib_injector", "/artifact/latest.json",
                {{"build_number", 53},
                 {"version", "1.2.5"},
                 {"release_time", "2024-01-01T00:00:00Z"},
                 {"download_url", url},
                 {"checksums", {{"sha256", hash}}}});
}

}  // namespace brask::testing::fake_tree
