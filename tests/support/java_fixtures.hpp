#pragma once

// The Java programs of the tests (the sources in java/, see java/README.md), compiled with the
// machine's javac when first needed and packed into jars on request.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/jar_builder.hpp"

namespace brask::testing {

// An executable named `name` on PATH, links resolved; empty when there is none.
std::filesystem::path find_on_path(const std::string& name);

// The machine's `java`, links resolved (throws when there is none).
const std::filesystem::path& java_executable();

// The folder of the compiled classes. They are compiled once per version of the sources: into
// a folder below the system's temporary folder named by the sources' digest, which the test
// programs of a run share (a program that finds it ready compiles nothing).
const std::filesystem::path& java_fixture_classes();

// A jar holding the classes of the named groups (folders of java/), then `entries`, with a
// manifest of `attributes` ("Main-Class", "Premain-Class", ...) when any are given.
std::string java_fixture_jar(
    const std::vector<std::string>& groups, const std::vector<JarEntry>& entries = {},
    const std::vector<std::pair<std::string, std::string>>& attributes = {});

}  // namespace brask::testing
