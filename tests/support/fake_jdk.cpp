/*
 * Builds fake Java installations on disk for tests. modern_jdk fills a FakeJdk with typical
 * properties, a version line and release text. make_fake_jdk turns any FakeJdk into a bin/java
 * shell script, plus an optional release file and an empty javac script. The script either prints
 * its property listing on standard error, hangs or exits at once, according to behaviour.
 * run_count reads back the log that each run of the script appends to.
 */
#include "support/fake_jdk.hpp"

#include <fmt/format.h>

#include <fstream>

#include "support/temp_dir.hpp"

namespace brask::testing {
namespace {

namespace fs = std::filesystem;

// Wraps the text in single quotes for /bin/sh; each embedded quote becomes '\'' (close, escaped
// quote, reopen), so it's becomes 'it'\''s'.
std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

void write_executable(const fs::path& path, const std::string& text) {
  write_text(path, text);
  // Replace sets exactly rwxr-x---; without the exec bits the shell script could not be started as
  // a program.
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                  fs::perm_options::replace);
}

}  // namespace

FakeJdk modern_jdk(const std::string& version, const std::string& vendor, const std::string& arch) {
  FakeJdk jdk;
  jdk.properties = {{"java.runtime.version", version + "+7"},
                    {"java.vendor", vendor},
                    {"java.version", version},
                    {"os.arch", arch}};
  jdk.version_line = fmt::format("openjdk version \"{}\" 2023-07-18", version);
  jdk.release = fmt::format("IMPLEMENTOR=\"{}\"\nJAVA_VERSION=\"{}\"\nOS_ARCH=\"{}\"\n", vendor,
                            version, arch);
  return jdk;
}

fs::path make_fake_jdk(const fs::path& home, const FakeJdk& jdk) {
  fs::create_directories(home / "bin");
  std::string script = "#!/bin/sh\n";
  // Each start appends one line, which run_count then counts.
  if (jdk.run_log) script += "echo run >> " + shell_quoted(jdk.run_log->string()) + "\n";
  script += jdk.prelude;
  switch (jdk.behaviour) {
    case FakeJdk::Behaviour::hangs:
      // exec replaces the shell with sleep, so the process the caller started is the sleep itself
      // and killing it ends the wait.
      script += "exec sleep 600\n";
      break;
    case FakeJdk::Behaviour::silent:
      script += "exit 0\n";
      break;
    case FakeJdk::Behaviour::answers: {
      std::string output = "Property settings:\n";
      if (jdk.report_home) output += "    java.home = " + home.string() + "\n";
      for (const auto& [key, value] : jdk.properties) {
        output += "    " + key + " = " + value + "\n";
      }
      output += "\n" + jdk.version_line + "\n";
      // printf '%s' writes the text verbatim, leaving % and backslashes alone and adding no
      // newline, and sends it to standard error as a runtime does.
      script += "printf '%s' " + shell_quoted(output) + " >&2\n";
      break;
    }
  }
  auto java = home / "bin" / "java";
  write_executable(java, script);
  if (jdk.release) write_text(home / "release", *jdk.release);
  if (jdk.javac) write_executable(home / "bin" / "javac", "#!/bin/sh\n");
  return java;
}

size_t run_count(const fs::path& run_log) {
  std::ifstream in(run_log);
  size_t lines = 0;
  // A missing file leaves the stream failed, so the loop never runs and the count stays 0.
  for (std::string line; std::getline(in, line);) ++lines;
  return lines;
}

}  // namespace brask::testing
