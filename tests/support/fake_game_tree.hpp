#pragma once

// The files of the fake game services (fake_game_services.hpp), generated for one server's
// address. Internal to the services.

#include <map>
#include <string>
#include <string_view>

#include "shared/json.hpp"
#include "support/fake_game_services.hpp"

namespace brask::testing::fake_tree {

struct Served {
  std::string bytes;
  std::string content_type;
};

// The served files by path on the server, and the server's address to write into them.
struct Tree {
  std::string base;  // "http://127.0.0.1:<port>"
  std::map<std::string, Served, std::less<>> files;

  // The address of `path` below a service (by endpoint name).
  std::string url(std::string_view service, std::string_view path) const;
  // Serves `bytes` at `path` below a service; returns its address.
  std::string add(std::string_view service, std::string_view path, std::string bytes,
                  std::string content_type = "application/octet-stream");
  std::string add_json(std::string_view service, std::string_view path, const Json& value);
};

std::string sha1_hex(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);
// "group:artifact:version[:classifier]" as a repository path:
// "group/as/folders/artifact/version/artifact-version[-classifier].jar".
std::string maven_path(std::string_view coordinates);
// A small jar naming the artifact it stands for, with a module name made of its group and
// artifact ("net.sf.jopt_simple").
std::string plain_jar(std::string_view coordinates);
// {"path", "sha1", "size", "url"} of a file already served.
Json artifact(const Tree& tree, std::string_view service, std::string_view path);
// A library entry {"downloads": {"artifact": ...}, "name": ...} whose jar is served below
// `service` at its repository path, under the repository's own folder `repository`.
Json library(Tree& tree, std::string_view service, std::string_view coordinates, std::string bytes,
             std::string_view repository = "");

// The main class and JVM arguments of Forge 1.17+ and NeoForge profiles: the bootstrap and the
// secure jar handler on the module path, joined with "${classpath_separator}", and the ignore
// list of class-path entries the bootstrap leaves out of its module layer (the client jar among
// them, as "${version_name}.jar"); it loads every other library as a module.
inline constexpr std::string_view kBootstrapMain = "cpw.mods.bootstraplauncher.BootstrapLauncher";
Json bootstrap_jvm_arguments();

// The parts of the tree.
void add_game(Tree& tree, const FakeGameOptions& options);
void add_java_runtime(Tree& tree);
void add_authlib_injector(Tree& tree);
void add_fabric_and_quilt(Tree& tree);
void add_forge_and_neoforge(Tree& tree);

std::string forge_installer(Tree& tree, std::string_view game, std::string_view forge,
                            const FakeInstallerBehaviour& behaviour);
std::string legacy_forge_installer(Tree& tree, std::string_view game, std::string_view forge,
                                   const FakeInstallerBehaviour& behaviour);
std::string neoforge_installer(Tree& tree, std::string_view neoforge, std::string_view game,
                               const FakeInstallerBehaviour& behaviour);

}  // namespace brask::testing::fake_tree
