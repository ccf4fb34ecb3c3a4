#pragma once

// Fake Java installations for the tests: a `bin/java` shell script that prints what a runtime
// prints for "-XshowSettings:properties -version" (on its error output, as a runtime does),
// beside an optional `release` file and `bin/javac`.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brask::testing {

struct FakeJdk {
  enum class Behaviour { answers, hangs, silent };
  // Printed in this order as "    key = value"; "java.home" is added first (the installation's
  // folder, as the runtime reports it) unless `report_home` is false.
  std::vector<std::pair<std::string, std::string>> properties;
  std::string version_line;  // printed after the properties
  bool report_home = true;
  std::optional<std::string> release;  // the `release` file's text; none without
  bool javac = false;
  Behaviour behaviour = Behaviour::answers;
  std::string prelude;  // shell lines run first
  // Each start appends a line here.
  std::optional<std::filesystem::path> run_log;
};

// A modern runtime: java.runtime.version, java.vendor, java.version and os.arch, the version
// line, and a release file with JAVA_VERSION, IMPLEMENTOR and OS_ARCH.
FakeJdk modern_jdk(const std::string& version, const std::string& vendor,
                   const std::string& arch = "amd64");

// Writes the installation into `home`; answers its `bin/java`.
std::filesystem::path make_fake_jdk(const std::filesystem::path& home, const FakeJdk& jdk);

// How many lines the run log holds (0 when it does not exist).
size_t run_count(const std::filesystem::path& run_log);

}  // namespace brask::testing
