// The game's command line as the launch builds it from a version file: the argument templates
// with their "${name}" placeholders, the old single argument line, the logging argument, and
// the user's extra arguments cut into words as a shell would. The launch writes its small files
// (the dock icon, the logging configuration) into a scratch data folder. The list is logged
// with the access token masked: the token must never show in the log text.
//
// Parser sources (for the coverage figure): src/launch/arguments.cpp src/launch/placeholders.cpp
//   src/version/resolve.cpp src/shared/text.cpp

#include <cstdio>
#include <cstdlib>
#include <string>

#include "account/records.hpp"
#include "config/launch_config.hpp"
#include "fuzz_target.hpp"
#include "launch/arguments.hpp"
#include "launch/settings.hpp"
#include "scratch_folder.hpp"
#include "version/resolve.hpp"
#include "version/version.hpp"

namespace brask::fuzz::launch_arguments_target {

namespace fs = std::filesystem;

// A token as sign-in services give them: the input's bytes in hexadecimal, long enough that no
// other text of the log could hold it by chance.
std::string token_of(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "tok";
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out.size() >= 19 ? out : std::string();
}

// The input: a byte of switches (fullscreen, demo, an account with a token), then the version
// file, the extra JVM arguments, the extra game arguments and the token's bytes, separated by
// lines "--".
int test_one_input(const std::uint8_t* data, std::size_t size) {
  static const fs::path root = fuzz::scratch_folder() / "launch";
  brask::fuzz::InputParts input(brask::fuzz::as_text(data, size));
  auto switches = input.choice();
  auto version_text = input.next("\n--\n");
  auto extra_jvm = input.next("\n--\n");
  auto extra_game = input.next("\n--\n");
  std::string token = token_of(input.rest());

  auto parsed = version::parse_version_json(version_text);
  if (!parsed) return 0;
  launch::ArgumentContext context;
  context.dirs = version::GameDirs::under(root);
  context.instance_dir = root / "instances" / "pack";
  version::ResolveOptions options;
  options.platform = version::Platform{"linux", "6.1", "x64"};
  auto resolved = version::resolve_version(*parsed, context.dirs, options);
  if (!resolved) return 0;

  context.minecraft = resolved->id;
  context.settings = launch::effective_launch_config(config::default_launch_config(), {});
  context.settings.fullscreen = switches & 1;
  context.settings.is_demo = switches & 2;
  context.settings.extra_jvm_args = std::string(extra_jvm);
  context.settings.extra_mc_args = std::string(extra_game);
  context.memory = {2048, 512};
  account::Account account = account::OfflineAccount{"Steve", {}, {}};
  if ((switches & 4) && !token.empty()) {
    account::MicrosoftAccount microsoft;
    microsoft.minecraft_access_token = token;
    microsoft.profile.profile_name = "Alex";
    account = microsoft;
  }

  // Each input writes its own version's logging configuration: start from an empty folder.
  std::error_code ec;
  fs::remove_all(context.dirs.versions, ec);
  auto arguments = launch::build_launch_arguments(*resolved, account, context);
  if (!arguments || token.empty() || !(switches & 4)) return 0;
  auto logged = launch::arguments_for_log(*arguments, token);
  if (logged.find(token) != std::string::npos) {
    std::fprintf(stderr, "the access token shows in the logged arguments:\n%s\n", logged.c_str());
    std::abort();
  }
  return 0;
}

}  // namespace brask::fuzz::launch_arguments_target

BRASK_FUZZ_TARGET(launch_arguments);
