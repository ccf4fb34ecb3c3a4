/*
 * Finds the mods in an archive by trying each loader reader in a fixed order, then stamps
 * file-level facts onto every record. Nested jars, whether named by a reader or by the Jar-in-Jar
 * metadata entry, go through the same `run_readers`, and their records are appended to the outer
 * file's vector marked embedded. `parse_mod_file` sets `path` and `disabled` after all readers and
 * nesting are done, so nested records get the outer file's path and flag too.
 */
#include "content/mod_metadata/mod_file.hpp"

#include <array>

#include "content/mod_metadata/fabric_mod.hpp"
#include "content/mod_metadata/forge_mod.hpp"
#include "content/mod_metadata/liteloader_mod.hpp"
#include "content/mod_metadata/quilt_mod.hpp"
#include "shared/strict_json.hpp"
#include "shared/utf8.hpp"

namespace brask::content {
namespace {

struct EmbeddedJar {
  std::string path;
};

// Read through `Record`, which lists only "path"; in the tests an entry without "path" or with it
// twice rejects the whole metadata.
struct JarInJarMetadata {
  std::vector<EmbeddedJar> jars;
};

}  // namespace
}  // namespace brask::content

namespace brask::shared {

template <>
struct Record<content::EmbeddedJar> {
  static constexpr std::string_view name = "EmbeddedJar";
  static auto fields(content::EmbeddedJar& j) { return std::tuple{field("path", j.path)}; }
};

template <>
struct Record<content::JarInJarMetadata> {
  static constexpr std::string_view name = "JarInJarMetadata";
  static auto fields(content::JarInJarMetadata& m) { return std::tuple{field("jars", m.jars)}; }
};

}  // namespace brask::shared

namespace brask::content {
namespace {

using Reader = ModReadResult (*)(const ModArchive&);

// Order matters: a jar carrying both quilt.mod.json and fabric.mod.json is read as Quilt.
constexpr std::array<Reader, 4> kReaders = {read_quilt_mod, read_fabric_mod, read_forge_mod,
                                            read_liteloader_mod};

ModReadResult run_readers(const ModArchive& archive) {
  for (Reader reader : kReaders) {
    auto result = reader(archive);
    // Success or any error other than NotAModFile stops the search, so a broken quilt.mod.json
    // hides a valid fabric.mod.json.
    if (result || result.error().kind != ContentError::Kind::NotAModFile) return result;
  }
  // Reached only when every reader answered NotAModFile.
  return std::unexpected(ContentError::not_a_mod_file());
}

}  // namespace

ModReadResult parse_mod_file(const std::filesystem::path& path, const ArchiveLimits& limits) {
  auto archive = ModArchive::open_file(path, limits);
  if (!archive) return std::unexpected(std::move(archive.error()));
  auto mods = run_readers(*archive);
  if (!mods) return mods;
  // Worked out once per file and applied to the nested records as well, since the readers append
  // those to the same vector.
  bool disabled = is_disabled_mod_file_name(path);
  for (auto& mod : *mods) {
    // Only ever sets the flag, so a record a reader already marked disabled stays so.
    if (disabled) mod.disabled = true;
    mod.path = path;
  }
  return mods;
}

ModReadResult parse_embedded_jar(const ModArchive& archive) { return run_readers(archive); }

void append_nested_jars(const ModArchive& archive, const std::vector<std::string>& entry_names,
                        std::vector<ResolvedMod>& out) {
  for (const auto& name : entry_names) {
    auto nested = open_embedded_jar(archive, name);
    // Missing entries and non-archives are skipped silently; so are nested jars whose readers
    // fail, at the next check.
    if (!nested) continue;
    auto mods = parse_embedded_jar(*nested);
    if (!mods) continue;
    for (auto& mod : *mods) {
      mod.embedded = true;
      out.push_back(std::move(mod));
    }
  }
}

std::vector<ResolvedMod> read_jar_in_jar(const ModArchive& archive) {
  std::vector<ResolvedMod> out;
  auto text = read_jar_entry_to_string(archive, "META-INF/jarjar/metadata.json");
  // A missing or unreadable entry means no nested mods, not an error for the outer file.
  if (!text) return out;
  // Leading byte order marks are stripped before the strict parse; the tests accept two in a row.
  auto metadata = shared::read_json_text<JarInJarMetadata>(strip_leading_byte_order_marks(*text));
  if (!metadata) return out;
  std::vector<std::string> names;
  names.reserve(metadata->jars.size());
  for (auto& jar : metadata->jars) names.push_back(std::move(jar.path));
  append_nested_jars(archive, names, out);
  return out;
}

bool is_disabled_mod_file_name(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  // A name that is not UTF-8 never counts as disabled; the suffix match is case-sensitive, so
  // "a.jar.DISABLED" does not count.
  if (!shared::is_valid_utf8(name)) return false;
  return name.ends_with(".jar.disabled") || name.ends_with(".jar.disable");
}

}  // namespace brask::content
