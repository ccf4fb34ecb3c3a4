/*
 * Compiles the Java test sources once into a folder under the system temporary folder, and packs
 * chosen groups of the compiled classes into jars. The folder's name is a SHA-1 digest of the
 * javac path and of every source's relative name and text. java_fixture_classes runs the compile
 * on its first call and keeps the path for the life of the process. java_fixture_jar reads from
 * that folder, so its first call also triggers the compile. find_on_path and java_executable
 * locate the JDK programs through PATH.
 */
#include "support/java_fixtures.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "shared/digest.hpp"
#include "shared/uuid.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace brask::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kSources = BRASK_JAVA_FIXTURES;

// Every source file, relative to the source folder, in a stable order.
std::vector<fs::path> source_files() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(kSources)) {
    if (entry.is_regular_file() && entry.path().extension() == ".java") {
      files.push_back(entry.path().lexically_relative(kSources));
    }
  }
  // Sorted so that the digest and the javac argument file see the same order on every run,
  // whatever order the directory walk yields.
  std::sort(files.begin(), files.end());
  return files;
}

fs::path compile_fixtures() {
  auto javac = find_on_path("javac");
  if (javac.empty()) throw std::runtime_error("the tests need javac (default-jdk-headless)");
  auto files = source_files();
  shared::Digest digest(shared::DigestKind::Sha1);
  // The javac path is part of the key, so a different JDK compiles into a folder of its own.
  digest.update(javac.string());
  for (const auto& file : files) {
    digest.update(file.string());
    // A NUL between a file's name and its text means that moving characters from one to the other
    // changes the digest.
    digest.update(std::string(1, '\0'));
    digest.update(read_text(kSources / file));
  }
  // Changed sources get a new folder name, while unchanged ones reuse the folder of an earlier
  // run.
  auto ready = fs::temp_directory_path() / ("brask-java-fixtures-" + digest.finish_hex());
  // An existing folder is taken as complete, because only a finished build is ever renamed to this
  // name.
  if (fs::is_directory(ready)) return ready;

  // Compiled aside and renamed into place, so that a program never sees half a folder; when
  // another program got there first, its folder is as good as ours.
  auto building = fs::path(ready.string() + ".building-" + shared::random_uuid_v4());
  fs::create_directories(building);
  std::ostringstream argfile;
  // Each path is quoted so that spaces survive, and the @file keeps the command line short however
  // many sources there are.
  for (const auto& file : files) argfile << '"' << (kSources / file).string() << "\"\n";
  write_text(building / "sources.txt", argfile.str());
  // `-Xlint:-options` silences javac's warnings about compiling for the old release 8.
  auto result = run_process(
      {javac.string(), "--release", "8", "-nowarn", "-Xlint:-options", "-encoding", "UTF-8", "-d",
       (building / "classes").string(), "@" + (building / "sources.txt").string()},
      {}, "");
  if (result.exit_code != 0) {
    fs::remove_all(building);
    throw std::runtime_error("javac failed on the test fixtures:\n" + result.err + result.out);
  }
  std::error_code ec;
  // When the rename fails, as it does when another program's folder already sits at `ready`, the
  // scratch copy is dropped and that folder is used.
  fs::rename(building, ready, ec);
  if (ec) fs::remove_all(building);
  return ready;
}

}  // namespace

// Searches PATH from left to right, so the first match wins. An unset PATH searches nothing, and
// empty entries are skipped rather than read as the current folder.
fs::path find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (folder.empty()) continue;
    fs::path candidate = fs::path(folder) / name;
    // Both checks are needed, because `access` with X_OK also passes a searchable directory.
    if (access(candidate.c_str(), X_OK) == 0 && fs::is_regular_file(candidate)) {
      return fs::canonical(candidate);
    }
  }
  return {};
}

const fs::path& java_executable() {
  // The lookup runs once per process. If it throws, the static stays uninitialised and the next
  // call tries again.
  static const fs::path java = [] {
    auto found = find_on_path("java");
    if (found.empty()) throw std::runtime_error("the tests need java (default-jdk-headless)");
    return found;
  }();
  return java;
}

const fs::path& java_fixture_classes() {
  static const fs::path classes = compile_fixtures() / "classes";
  return classes;
}

std::string java_fixture_jar(const std::vector<std::string>& groups,
                             const std::vector<JarEntry>& entries,
                             const std::vector<std::pair<std::string, std::string>>& attributes) {
  const auto& classes = java_fixture_classes();
  JarBuilder jar;
  if (!attributes.empty()) {
    // Manifest lines end in CRLF, and the closing blank line terminates the last attribute.
    std::string manifest = "Manifest-Version: 1.0\r\n";
    for (const auto& [key, value] : attributes) manifest += key + ": " + value + "\r\n";
    jar.add("META-INF/MANIFEST.MF", manifest + "\r\n");
  }
  for (const auto& group : groups) {
    auto root = kSources / group;
    if (!fs::is_directory(root)) throw std::runtime_error("no Java fixture group " + group);
    std::vector<fs::path> sources;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (entry.path().extension() == ".java") sources.push_back(entry.path());
    }
    std::sort(sources.begin(), sources.end());
    for (const auto& source : sources) {
      // A source's classes: its own and its nested ones ("Name$1.class").
      auto package = source.parent_path().lexically_relative(root);
      auto stem = source.stem().string();
      std::vector<fs::path> found;
      for (const auto& entry : fs::directory_iterator(classes / package)) {
        auto name = entry.path().filename().string();
        // For the stem "Agent", this matches "Agent.class" and "Agent$1.class" but not
        // "AgentTwo.class".
        if (name == stem + ".class" || name.starts_with(stem + "$")) found.push_back(entry.path());
      }
      std::sort(found.begin(), found.end());
      for (const auto& file : found) {
        // Entry names use forward slashes, as jar entries do.
        jar.add(file.lexically_relative(classes).generic_string(), read_text(file));
      }
    }
  }
  for (const auto& entry : entries) jar.add(entry);
  return jar.bytes();
}

}  // namespace brask::testing
