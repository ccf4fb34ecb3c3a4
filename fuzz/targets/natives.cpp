// A natives jar unpacked as the launch unpacks it into a version's natives folder: entry names,
// folders, links and their targets, and the caps of what it inflates to. The jar is held in
// memory and unpacked into a scratch folder; whatever the jar holds, nothing may be written
// outside the natives folder, no link there may lead out of it, and what unpacked once unpacks
// again at the next launch.
//
// Parser sources (for the coverage figure): src/launch/natives.cpp src/shared/paths.cpp
//   src/shared/zip_archive.cpp

#include "launch/natives.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_target.hpp"
#include "scratch_folder.hpp"
#include "shared/paths.hpp"
#include "shared/zip_archive.hpp"
#include "support/jar_builder.hpp"

namespace brask::fuzz::natives_target {

namespace fs = std::filesystem;

[[noreturn]] void escapes(const char* what, const fs::path& path) {
  std::fprintf(stderr, "%s: %s\n", what, path.c_str());
  std::abort();
}

// Whether `path` (absolute) lies outside `base` once its links are followed as the system
// follows them. Links that loop (a link to itself, two links to each other), or that name what
// the system cannot hold, lead nowhere: the system refuses to open them, so they cannot lead out
// either.
bool leads_out(const fs::path& base, const fs::path& path) {
  constexpr int kMostHops = 40;  // the system's own limit
  std::vector<fs::path> rest(path.begin(), path.end());
  std::reverse(rest.begin(), rest.end());
  fs::path done = "/";
  int hops = 0;
  std::error_code ec;
  while (!rest.empty()) {
    fs::path part = std::move(rest.back());
    rest.pop_back();
    if (part.empty() || part == "." || part == "/") continue;
    if (part == "..") {
      done = done.parent_path();
      continue;
    }
    fs::path next = done / part;
    if (!fs::is_symlink(fs::symlink_status(next, ec))) {
      done = std::move(next);
      continue;
    }
    if (++hops > kMostHops) return false;
    fs::path link = fs::read_symlink(next, ec);
    if (ec) return true;
    if (link.is_absolute()) done = "/";
    for (auto it = link.end(); it != link.begin();) rest.push_back(*--it);
  }
  // No link is left in `done`, so comparing the names is enough; asking the system again would
  // fail for a name it cannot hold, and such a name leads nowhere.
  auto relative = done.lexically_relative(base);
  return relative.empty() || *relative.begin() == "..";
}

// Everything below the sandbox must be the natives folder or inside it, and every link inside
// it must resolve (with the links along its way) to a place inside it, or nowhere.
void check_sandbox(const fs::path& sandbox, const fs::path& target) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(sandbox, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    bool on_the_way = target.native().starts_with(path.native() + "/");
    if (!on_the_way && path != target && !brask::shared::is_within(target, path.parent_path())) {
      escapes("an entry was written outside the natives folder", path);
    }
    if (it->is_symlink(ec)) {
      if (leads_out(target, path)) {
        escapes("a link leads out of the natives folder", path);
      }
    }
  }
}

void unpack(std::string bytes) {
  static const fs::path sandbox = brask::fuzz::scratch_folder() / "natives";
  static const fs::path target = sandbox / "versions" / "1.8.9" / "brask-natives";
  std::error_code ec;
  fs::remove_all(sandbox, ec);
  fs::create_directories(sandbox, ec);
  auto zip = brask::shared::ZipArchive::open_bytes(std::move(bytes));
  if (!zip) return;
  // Caps small enough that inputs reach them.
  brask::launch::NativesLimits limits{.entry = 64 << 10, .total = 256 << 10};
  auto first = brask::launch::unpack_natives_jar(*zip, "natives.jar", target, limits);
  check_sandbox(sandbox, target);
  // Every launch unpacks the jar again over what the last one left: a jar that unpacked once
  // must unpack again, or the version would never start a second time.
  auto again = brask::launch::unpack_natives_jar(*zip, "natives.jar", target, limits);
  if (first && !again) {
    std::fprintf(stderr, "the next launch refuses the jar: %s\n", again.error().display().c_str());
    std::abort();
  }
  check_sandbox(sandbox, target);
}

// The input: a byte choosing the form, then the jar; or (odd byte) lines "<name>=<link target>"
// or "<name>" (a file) that the target makes a jar of, so that mutations reach the entry rules
// without breaking the archive.
int test_one_input(const std::uint8_t* data, std::size_t size) {
  brask::fuzz::InputParts input(brask::fuzz::as_text(data, size));
  if (input.choice() % 2 == 0) {
    unpack(std::string(input.rest()));
    return 0;
  }
  brask::testing::JarBuilder jar;
  while (!input.rest().empty()) {
    brask::fuzz::InputParts line(input.next("\n"));
    std::string name(line.next("="));
    if (line.rest().empty()) {
      jar.add(brask::testing::JarEntry(name, "x", brask::testing::ZipMethod::Stored));
      continue;
    }
    brask::testing::JarEntry entry(name, std::string(line.rest()),
                                   brask::testing::ZipMethod::Stored);
    entry.unix_mode = 0120777;
    jar.add(std::move(entry));
  }
  unpack(jar.bytes());
  return 0;
}

}  // namespace brask::fuzz::natives_target

BRASK_FUZZ_TARGET(natives);
