/*
 * Builds the argument list given to Java for a game launch. It adds JVM options from memory,
 * garbage collector, account and certificate settings, then the classpath of extracted natives
 * with the client jar last, and the logging argument. The version's own JVM arguments, the main
 * class, the game arguments and the user's extras follow. Placeholders are filled from two maps,
 * one for JVM arguments and one for game arguments. Along the way the dock icon is written to the
 * assets folder and a missing logging configuration is created. The finished list is logged with
 * the account's token and the prefetched option hidden.
 */
#include "launch/arguments.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <span>

#include "install/game_files.hpp"
#include "launch/log_targets.hpp"
#include "launch/placeholders.hpp"
#include "launch/version_files.hpp"
#include "log/log.hpp"
#include "shared/files.hpp"
#include "shared/text.hpp"
#include "shell/embedded.hpp"

namespace brask::launch {

// Written at build time from src/launch/dock_icon.icns (see CMakeLists.txt).
std::span<const shell::EmbeddedFile> embedded_dock_icon();

namespace {

namespace fs = std::filesystem;

// An argument starting with this prefix is logged by length only.
constexpr std::string_view kPrefetchedOption = "-Dauthlibinjector.yggdrasil.prefetched=";

// This takes the first embedded file, so the embedded list must hold at least one.
std::string_view dock_icon_bytes() { return embedded_dock_icon().front().bytes; }

// The icon is written on every launch and for every OS, though only macOS gets the -Xdock options
// that name it. A failure here fails the whole launch.
std::expected<fs::path, LaunchError> write_dock_icon(const version::GameDirs& dirs) {
  fs::path icon = dirs.assets / kDockIconFile;
  std::error_code ec;
  fs::create_directories(dirs.assets, ec);
  if (ec) return std::unexpected(LaunchError::io(ec));
  auto written = shared::atomic_write(icon, dock_icon_bytes());
  if (!written) return std::unexpected(LaunchError::io(written.error()));
  return icon;
}

// The version's logging configuration, written when nothing is there (a file the user edited
// stays), and the JVM argument that names it, its template's placeholders put in with
// `values`. The path goes in with them in one pass: a data folder named "games ${IFS}" is
// only text.
std::expected<std::string, LaunchError> logging_argument(const version::ResolvedVersion& version,
                                                         const version::GameDirs& dirs,
                                                         PlaceholderMap values) {
  fs::path file = dirs.versions / version.id / install::kLoggingConfigurationFile;
  std::error_code ec;
  // symlink_status is used so that a link at this place counts as present even when its target is
  // missing.
  if (!fs::exists(fs::symlink_status(file, ec))) {
    auto written = install::write_logging_configuration(dirs, version.id);
    if (!written) return std::unexpected(LaunchError::from(written.error()));
  }
  // A version without a "client" logging entry gets the default -Dlog4j.configurationFile=${path}.
  auto client = version.logging.find("client");
  std::string_view argument = client == version.logging.end()
                                  ? std::string_view("-Dlog4j.configurationFile=${path}")
                                  : std::string_view(client->second.argument);
  // values is a copy, so the added "path" never reaches the caller's jvm_values.
  values["path"] = file.string();
  return substitute_placeholders(argument, values);
}

// The user's extra arguments, cut into words as a shell would cut them.
void append_words(std::vector<std::string>& out, std::string_view text, std::string_view what) {
  auto split = shared::split_shell_words(text);
  if (split.unclosed_quote) {
    log::warn(log_targets::kArguments,
              "The {} have a quote that is never closed; it runs to their end", what);
  }
  out.insert(out.end(), split.words.begin(), split.words.end());
}

// The JVM arguments of old versions carry double quotes of their own, shell quoting for a script
// that would take them off. Our script quotes every argument itself, so Java would get them and
// take "-Djava.library.path=..." in quotes for its main class.
std::string without_enclosing_quotes(std::string argument) {
  // Only a pair of quotes enclosing the whole argument is removed: "-Dx=y" becomes -Dx=y. A lone "
  // stays, since at least two characters are required.
  if (argument.size() >= 2 && argument.front() == '"' && argument.back() == '"') {
    return argument.substr(1, argument.size() - 2);
  }
  return argument;
}

std::string join(std::span<const std::string> parts, std::string_view separator) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

}  // namespace

// kCount marks no real collector and yields no options.
std::vector<std::string> gc_options(config::GcType gc, unsigned physical_cores) {
  switch (gc) {
    case config::GcType::Serial:
      return {"-XX:+UseSerialGC"};
    case config::GcType::Parallel:
      return {"-XX:+UseParallelGC", fmt::format("-XX:ParallelGCThreads={}", physical_cores)};
    case config::GcType::G1:
      return {"-XX:+UseG1GC",
              "-XX:+UnlockExperimentalVMOptions",
              "-XX:G1NewSizePercent=20",
              "-XX:G1ReservePercent=20",
              "-XX:MaxGCPauseMillis=50",
              "-XX:G1HeapRegionSize=16M"};
    case config::GcType::Z:
      return {"-XX:+UseZGC"};
    case config::GcType::kCount:
      break;
  }
  return {};
}

std::expected<std::vector<std::string>, LaunchError> build_launch_arguments(
    const version::ResolvedVersion& version, const account::Account& account,
    const ArgumentContext& context) {
  const auto& dirs = context.dirs;
  const auto& settings = context.settings;
  std::vector<std::string> out;

  out.push_back("-Dminecraft.client.jar=" +
                version_jar_path(dirs.versions, context.minecraft).string());
  auto icon = write_dock_icon(dirs);
  if (!icon) return std::unexpected(icon.error());
  if (context.os_family == platform::OsFamily::Macos) {
    std::string path = icon->string();
    // A path with a space is wrapped in quotes inside the argument, as in -Xdock:icon="/tmp/a
    // b/icon.icns".
    if (path.find(' ') != std::string::npos) path = "\"" + path + "\"";
    out.push_back("-Xdock:name=Minecraft");
    out.push_back("-Xdock:icon=" + path);
  }
  // Zero means unset for either size, so the option is left out and Java's default applies.
  if (context.memory.xmn != 0) out.push_back(fmt::format("-Xmn{}M", context.memory.xmn));
  if (context.memory.xmx != 0) out.push_back(fmt::format("-Xmx{}M", context.memory.xmx));
  if (settings.ignore_invalid_minecraft_certificates) {
    out.push_back("-Dfml.ignoreInvalidMinecraftCertificates=true");
  }
  if (settings.ignore_patch_discrepancies) out.push_back("-Dfml.ignorePatchDiscrepancies=true");
  auto gc = gc_options(settings.gc, context.physical_cores);
  out.insert(out.end(), gc.begin(), gc.end());
  // Only Yggdrasil accounts get the agent options.
  if (std::holds_alternative<account::YggdrasilAccount>(account)) {
    out.insert(out.end(), context.agent_options.begin(), context.agent_options.end());
  }

  auto classpath = extract_natives(version.libraries, dirs, version.id, context.natives);
  if (!classpath) return std::unexpected(classpath.error());
  // The user's extra class paths go in as one entry after the libraries, and the client jar comes
  // last.
  if (!settings.extra_class_paths.empty()) classpath->push_back(settings.extra_class_paths);
  std::string jar = client_jar_id(version);
  classpath->push_back(version_jar_path(dirs.versions, jar).string());
  // jvm_values is built once and serves both the logging argument, which gets a copy, and every
  // version JVM argument.
  PlaceholderMap jvm_values =
      jvm_placeholders(natives_dir(dirs.versions, version.id), settings.launcher_name,
                       join(*classpath, kClasspathSeparator), jar, dirs.libraries);

  // The user's JVM words come before the logging argument and the version's JVM arguments.
  append_words(out, settings.extra_jvm_args, "extra JVM arguments");
  auto logging = logging_argument(version, dirs, jvm_values);
  if (!logging) return std::unexpected(logging.error());
  out.push_back(std::move(*logging));
  for (const auto& argument : version.jvm_arguments) {
    // Quotes are stripped before substitution, so a placeholder value that itself starts and ends
    // with a quote keeps its quotes.
    out.push_back(substitute_placeholders(without_enclosing_quotes(argument), jvm_values));
  }
  out.push_back(version.main_class.empty() ? std::string(kDefaultMainClass) : version.main_class);

  auto game_values = game_placeholders(version, dirs, context.instance_dir, account, settings.width,
                                       settings.height);
  if (!game_values) return std::unexpected(game_values.error());
  for (const auto& argument : version.game_arguments) {
    out.push_back(substitute_placeholders(argument, *game_values));
  }
  // The user's game words follow the version's game arguments.
  append_words(out, settings.extra_mc_args, "extra game arguments");
  if (settings.server) {
    out.push_back("--server");
    out.push_back(settings.server->ip);
    if (settings.server->port) {
      out.push_back("--port");
      out.push_back(std::to_string(*settings.server->port));
    }
  }
  if (settings.fullscreen) {
    out.push_back("--fullscreen");
  } else if (std::find(out.begin(), out.end(), "--width") == out.end()) {
    out.insert(out.end(), {"--width", std::to_string(settings.width), "--height",
                           std::to_string(settings.height)});
  }
  if (settings.is_demo) out.push_back("--demo");

  log::info(log_targets::kArguments, "Launch arguments: {}",
            arguments_for_log(out, secret_token(account)));
  return out;
}

std::string secret_token(const account::Account& account) {
  if (std::holds_alternative<account::OfflineAccount>(account)) return {};
  return account::account_access_token(account);
}

std::string arguments_for_log(std::span<const std::string> arguments, std::string_view secret) {
  std::string out;
  for (const auto& argument : arguments) {
    if (!out.empty()) out += ' ';
    // The prefetched value is replaced by its length: a value of four characters is logged as <4
    // characters> after the prefix.
    if (argument.starts_with(kPrefetchedOption)) {
      out += fmt::format("{}<{} characters>", kPrefetchedOption,
                         argument.size() - kPrefetchedOption.size());
      continue;
    }
    std::string shown = argument;
    if (!secret.empty()) shared::replace_all(shown, secret, "******");
    out += shown;
  }
  return out;
}

}  // namespace brask::launch
