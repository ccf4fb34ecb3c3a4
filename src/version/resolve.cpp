/*
 * Resolves a version file and its chain of parents into one ResolvedVersion. collect_chain reads
 * each parent's file from the versions folder. merge_level then folds the levels from the root
 * down to the starting version, so a child's values override its parent's. Old versions get
 * default arguments, newer ones append each level's lists, and one-line minecraftArguments are
 * merged by option. Libraries are resolved per level, with the child's placed first. The result
 * must then pass checks on asset names, main class and libraries, and for inherited versions on
 * asset index and downloads.
 */
#include "version/resolve.hpp"

#include <algorithm>
#include <set>

#include "shared/files.hpp"
#include "shared/paths.hpp"
#include "shared/utf8.hpp"
#include "version/rules.hpp"

namespace brask::version {
namespace {

// The one option whose values add up when it is given again: loaders stack their tweakers.
constexpr std::string_view kTweakClass = "--tweakClass";

// Versions below this launcher version describe their arguments as one line of text.
constexpr std::int32_t kArgumentListsLauncherVersion = 21;

const std::vector<std::string>& jvm_defaults() {
  // Built once, safely for concurrent resolutions. The quotes belong to the entries.
  static const std::vector<std::string> list = {
      "\"-Djava.library.path=${natives_directory}\"",
      "\"-Djna.tmpdir=${natives_directory}\"",
      "\"-Dorg.lwjgl.system.SharedLibraryExtractPath=${natives_directory}\"",
      "\"-Dio.netty.native.workdir=${natives_directory}\"",
      "\"-Dminecraft.launcher.brand=${launcher_name}\"",
      "\"-Dminecraft.launcher.version=${launcher_version}\"",
      "\"-Dfile.encoding=UTF-8\"",
      "\"-Dsun.stdout.encoding=UTF-8\"",
      "\"-Dsun.stderr.encoding=UTF-8\"",
      "\"-Djava.rmi.server.useCodebaseOnly=true\"",
      "\"-XX:MaxInlineSize=420\"",
      "\"-XX:-UseAdaptiveSizePolicy\"",
      "\"-XX:-OmitStackTraceInFastThrow\"",
      "\"-XX:-DontCompileHugeMethods\"",
      "\"-Dcom.sun.jndi.rmi.object.trustURLCodebase=false\"",
      "\"-Dcom.sun.jndi.cosnaming.object.trustURLCodebase=false\"",
      "\"-Dlog4j2.formatMsgNoLookups=true\"",
      "-cp",
      "${classpath}",
  };
  return list;
}

// These are the default game options as option–value pairs, used for versions that give their
// arguments as one line.
const std::vector<std::string>& game_defaults() {
  static const std::vector<std::string> list = {
      "--username",    "${auth_player_name}",  "--version",   "${version_name}",
      "--gameDir",     "${game_directory}",    "--assetsDir", "${assets_root}",
      "--assetIndex",  "${asset_index}",       "--uuid",      "${auth_uuid}",
      "--accessToken", "${auth_access_token}", "--clientId",  "${clientid}",
      "--xuid",        "${auth_xuid}",         "--userType",  "${user_type}",
      "--versionType", "${version_type}",      "--width",     "${resolution_width}",
      "--height",      "${resolution_height}",
  };
  return list;
}

std::expected<Version, VersionError> read_version_file(const std::filesystem::path& file) {
  // A file over the store cap or with invalid UTF-8 is an I/O error; only a failed parse is a JSON
  // error.
  auto bytes = shared::read_file(file, shared::kStoreFileCap);
  if (!bytes) return std::unexpected(VersionError::io(bytes.error()));
  if (!shared::is_valid_utf8(*bytes)) {
    return std::unexpected(VersionError::io("stream did not contain valid UTF-8"));
  }
  auto version = deserialize_version(*bytes);
  if (!version) return std::unexpected(VersionError::json_parse(version.error()));
  return std::move(*version);
}

std::filesystem::path version_file(const GameDirs& dirs, const std::string& id) {
  // For id "1.20.1" this is versions/1.20.1/1.20.1.json.
  return dirs.versions / id / (id + ".json");
}

// The chain from the starting version to the root. Parent ids name folders: only plain names
// are followed, and an id met twice ends the chain as broken instead of looping.
std::expected<std::vector<Version>, VersionError> collect_chain(const Version& start,
                                                                const GameDirs& dirs,
                                                                ResolvedVersion& result) {
  // The chain starts with the version the caller already parsed and ends at the root. A loader
  // inheriting "1.20.1" gives [loader, 1.20.1].
  std::vector<Version> chain{start};
  std::set<std::string> seen{start.id};
  while (chain.back().inherits_from) {
    std::string parent = *chain.back().inherits_from;
    if (!shared::is_plain_component(parent) || !seen.insert(parent).second) {
      return std::unexpected(VersionError::bad_version_json());
    }
    auto file = version_file(dirs, parent);
    // Parent ids and files are recorded in chain order, from nearest parent to root.
    result.parent_ids.push_back(parent);
    result.parent_files.push_back(file);
    auto version = read_version_file(file);
    if (!version) return std::unexpected(version.error());
    chain.push_back(std::move(*version));
  }
  return chain;
}

template <class T>
void take(std::optional<T>& state, const std::optional<T>& level) {
  if (level) state = level;
}

std::expected<void, VersionError> merge_level(ResolvedVersion& state, const Version& level,
                                              const ResolveOptions& options) {
  // An empty id does not erase the id of a level merged earlier.
  if (!level.id.empty()) state.id = level.id;
  // The highest minimum launcher version met so far is kept.
  state.minimum_launcher_version = std::max(
      state.minimum_launcher_version, level.minimum_launcher_version.value_or(WholeInt32{}).value);
  take(state.release_time, level.release_time);
  take(state.time, level.time);
  if (level.logging) state.logging = *level.logging;
  take(state.assets, level.assets);
  take(state.version_type, level.type);
  if (level.main_class) state.main_class = *level.main_class;
  if (level.java_version) state.java_version = *level.java_version;
  take(state.asset_index, level.asset_index);
  // Downloads merge per key, so a child replaces only the entries it names.
  if (level.downloads) {
    for (const auto& [key, download] : *level.downloads) state.downloads[key] = download;
  }
  const Platform& platform = options.rule_platform();
  // While the merged minimum stays below 21, each level resets the argument lists to the defaults
  // instead of appending. From 21 on, each level's jvm and game lists are flattened for this
  // platform and the given features, then appended after those merged so far.
  if (state.minimum_launcher_version < kArgumentListsLauncherVersion) {
    state.jvm_arguments = jvm_defaults();
    state.game_arguments = game_defaults();
  } else if (level.arguments) {
    if (level.arguments->jvm) {
      auto more = flatten_arguments(*level.arguments->jvm, options.features, platform);
      state.jvm_arguments.insert(state.jvm_arguments.end(), more.begin(), more.end());
    }
    if (level.arguments->game) {
      auto more = flatten_arguments(*level.arguments->game, options.features, platform);
      state.game_arguments.insert(state.game_arguments.end(), more.begin(), more.end());
    }
  }
  if (level.minecraft_arguments) {
    // The line is split on Unicode whitespace and appended after the current game arguments, then
    // the whole list is merged. A repeated option therefore takes the line's value: "--username
    // ${auth_player_name}" followed by "--username Steve" leaves "--username Steve".
    std::vector<std::string> texts = state.game_arguments;
    auto pieces = shared::split_unicode_whitespace(*level.minecraft_arguments);
    texts.insert(texts.end(), pieces.begin(), pieces.end());
    state.game_arguments = merge_game_options(texts);
  }
  if (level.libraries) {
    auto libraries = resolve_libraries(*level.libraries, options);
    if (!libraries) return std::unexpected(libraries.error());
    // Each level's libraries go in front of those merged so far, so the starting version's come
    // first and the root's last.
    state.libraries.insert(state.libraries.begin(), libraries->begin(), libraries->end());
  }
  return {};
}

// Old versions without a parent may name their asset index only through `assets`; the version
// of that name holds it. Anything unreadable there is no error.
void fall_back_to_assets_version(ResolvedVersion& state, const GameDirs& dirs) {
  // The caller calls this only when assets is set, which makes the dereference valid.
  auto version = read_version_file(version_file(dirs, *state.assets));
  if (version && version->asset_index) state.asset_index = version->asset_index;
}

}  // namespace

GameDirs GameDirs::under(const std::filesystem::path& root) {
  return {root, root / "libraries", root / "assets", root / "versions"};
}

std::vector<std::string> default_jvm_arguments() { return jvm_defaults(); }
std::vector<std::string> default_game_arguments() { return game_defaults(); }

// Text before any option is kept first. Each option then appears once, where it was first seen,
// followed by its values. A repeated option drops its earlier values, except --tweakClass, which
// collects them. For ["x","--a","1","--tweakClass","T1","--a","2","--tweakClass","T2","--demo"]
// the result is ["x","--a","2","--tweakClass","T1","--tweakClass","T2","--demo"].
std::vector<std::string> merge_game_options(const std::vector<std::string>& texts) {
  std::vector<std::string> loose;
  std::vector<std::string> options;
  std::map<std::string, std::vector<std::string>> values;
  // current points at the list that the next non-option text joins. std::map keeps these addresses
  // valid as options are added.
  std::vector<std::string>* current = &loose;
  for (const auto& text : texts) {
    if (text.starts_with("--")) {
      auto [it, is_new] = values.try_emplace(text);
      if (is_new) {
        options.push_back(text);
      } else if (text != kTweakClass) {
        it->second.clear();
      }
      current = &it->second;
    } else {
      current->push_back(text);
    }
  }
  std::vector<std::string> out = std::move(loose);
  for (const auto& option : options) {
    const auto& list = values[option];
    // An empty --tweakClass list falls through and is written once as a bare option.
    if (option == kTweakClass && !list.empty()) {
      // The game's launch wrapper reads one class per option: each tweaker keeps its own.
      for (const auto& tweaker : list) {
        out.push_back(option);
        out.push_back(tweaker);
      }
      continue;
    }
    out.push_back(option);
    out.insert(out.end(), list.begin(), list.end());
  }
  return out;
}

std::expected<ResolvedVersion, VersionError> resolve_version(const Version& start,
                                                             const GameDirs& dirs,
                                                             const ResolveOptions& options) {
  ResolvedVersion state;
  // Java 8 as "jre-legacy" is the default, kept unless some level names a Java version.
  state.java_version = JavaVersion{"jre-legacy", 8};
  auto chain = collect_chain(start, dirs, state);
  if (!chain) return std::unexpected(chain.error());
  bool has_parent = chain->size() > 1;
  bool has_main_class = false;
  // Levels merge from the root at the chain's end to the starting version; has_main_class notes
  // whether any level names one.
  for (auto level = chain->rbegin(); level != chain->rend(); ++level) {
    if (level->main_class) has_main_class = true;
    auto merged = merge_level(state, *level, options);
    if (!merged) return std::unexpected(merged.error());
  }
  // The asset names become folder and file names of the installed game.
  if (state.assets && !shared::is_plain_component(*state.assets)) {
    return std::unexpected(VersionError::bad_version_json());
  }
  // Only a parentless version missing an asset index borrows one from the version its assets name.
  // The check above has already confirmed that name is a plain folder name.
  if (!has_parent && !state.asset_index && state.assets) {
    fall_back_to_assets_version(state, dirs);
  }
  // Every chain needs a main class and at least one library.
  if (!has_main_class || state.libraries.empty()) {
    return std::unexpected(VersionError::bad_version_json());
  }
  // After merging, an inherited version must have an asset index and some downloads.
  if (has_parent && (!state.asset_index || state.downloads.empty())) {
    return std::unexpected(VersionError::bad_version_json());
  }
  // The index id is checked like the assets name, also covering an index the fallback may have
  // set.
  if (state.asset_index && !shared::is_plain_component(state.asset_index->id)) {
    return std::unexpected(VersionError::bad_version_json());
  }
  return state;
}

}  // namespace brask::version
