/*
 * Turns a version file's library entries into files to download. Each included entry gives one
 * ResolvedLibrary, taken from one of three places: a native classifier record for this system, its
 * `downloads.artifact`, or its Maven name under its own `url` or the configured root. Members are
 * read through lookup helpers that give null or nothing for a missing or wrongly typed value. The
 * exception is an artifact, which must parse strictly. Entries excluded by `clientreq` or rules
 * are skipped, while an unusable entry or unsafe path fails the whole list.
 */
#include "version/libraries.hpp"

#include <fmt/format.h>

#include "shared/paths.hpp"
#include "shared/text.hpp"

namespace brask::version {
namespace {

// Returns null for a non-object as well as for a missing key, so lookups can be chained without
// type checks.
const SortedJson* member(const SortedJson& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const std::string* text_member(const SortedJson& object, const char* key) {
  const SortedJson* value = member(object, key);
  return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

std::optional<std::uint64_t> unsigned_member(const SortedJson& object, const char* key) {
  const SortedJson* value = member(object, key);
  if (!value) return std::nullopt;
  // Accepts an unsigned number or a non-negative signed one. A negative number, text or null gives
  // nothing, so such a size is left out rather than failing.
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  }
  return std::nullopt;
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  shared::replace_all(text, from, to);
  return text;
}

struct MavenName {
  std::string group_path;  // the group with "." turned into "/"
  std::string artifact;
  std::string version;
};

// "group:artifact:version", exactly three parts.
std::optional<MavenName> maven_name(const SortedJson& entry) {
  const std::string* name = text_member(entry, "name");
  if (!name) return std::nullopt;
  // The name is split at every colon. "g:a:1.0:natives" gives four parts and "a:b" two, and both
  // are rejected, while "org.example:lib:1.0" gives "org/example", "lib", "1.0". When find returns
  // npos, substr takes the rest of the name.
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t colon = name->find(':', start);
    parts.push_back(name->substr(start, colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  if (parts.size() != 3) return std::nullopt;
  return MavenName{replaced(parts[0], ".", "/"), parts[1], parts[2]};
}

std::string maven_path(const MavenName& name, std::string_view classifier) {
  // For "org.example:lib:1.0" with no classifier the path is "org/example/lib/1.0/lib-1.0.jar".
  // With "natives-osx" the file becomes "lib-1.0-natives-osx.jar".
  std::string file = classifier.empty()
                         ? fmt::format("{}-{}.jar", name.artifact, name.version)
                         : fmt::format("{}-{}-{}.jar", name.artifact, name.version, classifier);
  return fmt::format("{}/{}/{}/{}", name.group_path, name.artifact, name.version, file);
}

std::string maven_root(const SortedJson& entry, const ResolveOptions& options) {
  const std::string* url = text_member(entry, "url");
  // The root is later joined to the path with nothing between them, so it needs its own trailing
  // "/".
  return url ? *url : options.library_root;
}

// The native-code file of an entry whose `natives` name a classifier for this system.
std::optional<ResolvedLibrary> resolve_natives(const SortedJson& entry,
                                               const ResolveOptions& options) {
  const SortedJson* natives = member(entry, "natives");
  if (!natives) return std::nullopt;
  // The classifier is looked up by the rule platform's OS name, such as "linux"; without one the
  // entry is not native here.
  const std::string* classifier = text_member(*natives, options.rule_platform().os_name.c_str());
  if (!classifier) return std::nullopt;
  // The files name one classifier per system whatever its word size.
  std::string key = replaced(*classifier, "${arch}", "64");
  const SortedJson* downloads = member(entry, "downloads");
  const SortedJson* classifiers = downloads ? member(*downloads, "classifiers") : nullptr;
  const SortedJson* record = classifiers ? member(*classifiers, key.c_str()) : nullptr;
  // A record counts only when it has both url and path. Its sha1 and size are optional and are
  // dropped when of the wrong type.
  if (record && record->is_object()) {
    const std::string* url = text_member(*record, "url");
    const std::string* path = text_member(*record, "path");
    if (url && path) {
      const std::string* sha1 = text_member(*record, "sha1");
      return ResolvedLibrary{true, unsigned_member(*record, "size"), *url, *path,
                             sha1 ? std::optional<std::string>(*sha1) : std::nullopt};
    }
  }
  // Without a usable record, the Maven name plus classifier gives the file. With neither, nothing
  // is returned, and the caller treats the entry as an ordinary artifact.
  if (auto name = maven_name(entry)) {
    std::string path = maven_path(*name, key);
    return ResolvedLibrary{true, std::nullopt, maven_root(entry, options) + path, path,
                           std::nullopt};
  }
  return std::nullopt;
}

std::expected<ResolvedLibrary, VersionError> resolve_entry(const SortedJson& entry,
                                                           const ResolveOptions& options) {
  // Natives come first, so an entry with both a native classifier for this system and an artifact
  // yields only the native file.
  if (auto natives = resolve_natives(entry, options)) return *natives;
  const SortedJson* downloads = member(entry, "downloads");
  const SortedJson* artifact = downloads ? member(*downloads, "artifact") : nullptr;
  if (artifact && artifact->is_object()) {
    // Unlike a natives record, the artifact is parsed strictly: a missing url or a size that is
    // not an unsigned number is a JSON parse error.
    auto info = shared::read_json_value<LibraryDownloadInfo>(*artifact);
    if (!info) return std::unexpected(VersionError::json_parse(info.error()));
    return ResolvedLibrary{false, info->size, std::move(info->url), std::move(info->path),
                           std::move(info->sha1)};
  }
  auto name = maven_name(entry);
  if (!name) return std::unexpected(VersionError::bad_version_json());
  std::string path = maven_path(*name, "");
  return ResolvedLibrary{false, std::nullopt, maven_root(entry, options) + path, path,
                         std::nullopt};
}

}  // namespace

std::expected<std::vector<ResolvedLibrary>, VersionError> resolve_libraries(
    std::span<const SortedJson> libraries, const ResolveOptions& options) {
  std::vector<ResolvedLibrary> out;
  for (const auto& entry : libraries) {
    const SortedJson* clientreq = member(entry, "clientreq");
    // Only a boolean false excludes the entry; a missing value or any other type keeps it.
    if (clientreq && clientreq->is_boolean() && !clientreq->get<bool>()) continue;
    const SortedJson* rules = member(entry, "rules");
    // Rules apply only when they form an array. They are evaluated with no features, so an entry
    // allowed only by a feature rule is left out.
    if (rules && rules->is_array() &&
        !rules_allow(rules->get_ref<const SortedJson::array_t&>(), {}, options.rule_platform())) {
      continue;
    }
    auto library = resolve_entry(entry, options);
    if (!library) return std::unexpected(library.error());
    // The installer writes and the launcher extracts at this path: it must stay inside the
    // libraries folder.
    if (!shared::is_safe_relative_path(library->path)) {
      return std::unexpected(VersionError::bad_version_json());
    }
    out.push_back(std::move(*library));
  }
  return out;
}

}  // namespace brask::version
