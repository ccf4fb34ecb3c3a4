// A game version file, from the version service or left in the versions folder by another
// installer, and what the launcher derives from it: argument lists under their rules, and the
// library paths it will write to. A version that reads must write, and read back the same.
//
// Parser sources (for the coverage figure): src/version/version.cpp src/version/rules.cpp
//   src/version/libraries.cpp

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_target.hpp"
#include "version/libraries.hpp"
#include "version/rules.hpp"
#include "version/version.hpp"

namespace brask::fuzz::version_json_target {

using namespace brask::version;

const Platform kLinux{"linux", "6.1.0", "x64"};
const Platform kWindows{"windows", "10.0", "x86"};

int test_one_input(const std::uint8_t* data, std::size_t size) {
  auto version = parse_version_json(brask::fuzz::as_text(data, size));
  if (!version) {
    (void)version.error().to_record();
    return 0;
  }
  std::vector<std::string> features{"is_demo_user", "has_custom_resolution"};
  for (const auto* platform : {&kLinux, &kWindows}) {
    if (version->arguments) {
      if (version->arguments->game)
        flatten_arguments(*version->arguments->game, features, *platform);
      if (version->arguments->jvm) flatten_arguments(*version->arguments->jvm, features, *platform);
    }
    if (version->libraries) {
      ResolveOptions options;
      options.platform = *platform;
      (void)resolve_libraries(*version->libraries, options);
    }
  }
  auto text = write_version_json(*version);
  auto again = parse_version_json(text);
  if (!again || *again != *version) {
    std::fprintf(stderr, "a version does not read back as written:\n%s\n", text.c_str());
    std::abort();
  }
  return 0;
}

}  // namespace brask::fuzz::version_json_target

BRASK_FUZZ_TARGET(version_json);
