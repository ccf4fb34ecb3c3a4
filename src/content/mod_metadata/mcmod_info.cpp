/*
 * Parses mcmod.info text into ForgeModMcmodInfo entries. parse_mcmod_info strips byte-order marks,
 * optionally mends raw line breaks, parses the JSON and accepts one of three shapes: an array of
 * entries, an object with a "modList" array, or one object holding "modid". Each entry goes
 * through the JsonRead specialization at the end. Object entries are read member by member against
 * the field list from `members`, resolving alias names through kAliases and rejecting a member
 * seen twice. Array entries go to read_record, which reads them by position.
 */
#include "content/mod_metadata/mcmod_info.hpp"

#include <fmt/format.h>

#include <array>

#include "content/mod_archive.hpp"

namespace brask::content {
namespace {

template <class T>
shared::JsonField member(std::string_view key, std::optional<T>& target) {
  // The reader writes into `target` by reference, so the fields are usable only while the entry
  // they were made from lives.
  return {key, false, [&target](const shared::JsonNode& node) -> std::optional<shared::JsonError> {
            auto value = shared::read_json<std::optional<T>>(node);
            if (!value) return std::move(value.error());
            target = std::move(*value);
            return std::nullopt;
          }};
}

// The order is relied on: kAliases refers to positions 0, 6, 7 and 14, and array entries are read
// by position, 19 values in all.
std::vector<shared::JsonField> members(ForgeModMcmodInfo& e) {
  return {member("modid", e.modid),
          member("name", e.name),
          member("description", e.description),
          member("version", e.version),
          member("mcversion", e.mcversion),
          member("url", e.url),
          member("updateUrl", e.update_url),
          member("updateJSON", e.update_json),
          member("author", e.author),
          member("authors", e.authors),
          member("authorList", e.author_list),
          member("credits", e.credits),
          member("logoFile", e.logo_file),
          member("screenshots", e.screenshots),
          member("parent", e.parent),
          member("useDependencyInformation", e.use_dependency_information),
          member("requiredMods", e.required_mods),
          member("dependencies", e.dependencies),
          member("dependants", e.dependants)};
}

// The second names, with the position of their member in `members`.
constexpr std::array<std::pair<std::string_view, size_t>, 4> kAliases = {
    {{"modId", 0}, {"updateURL", 6}, {"updateJson", 7}, {"parrent", 14}}};

std::optional<size_t> member_index(const std::vector<shared::JsonField>& fields,
                                   std::string_view key) {
  // Primary names are matched first, then aliases; both map to one index, so "modid" and "modId"
  // in one object count as a duplicate. Matching is case-sensitive.
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].key == key) return i;
  }
  for (const auto& [alias, index] : kAliases) {
    if (alias == key) return index;
  }
  return std::nullopt;
}

std::string fix_raw_newlines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') {
      out.push_back(text[i]);
    } else if (i + 1 < text.size() && text[i + 1] == '\n') {
      out += "\\n";
      ++i;
    }
  }
  return out;
}

}  // namespace

std::expected<std::vector<ForgeModMcmodInfo>, ContentError> parse_mcmod_info(std::string_view text,
                                                                             bool fix_newlines) {
  text = strip_leading_byte_order_marks(text);
  std::string fixed;
  if (fix_newlines) {
    fixed = fix_raw_newlines(text);
    // `fixed` owns the mended text so that the view stays valid for the rest of the function.
    text = fixed;
  }
  auto json_error = [](const shared::JsonError& error) {
    // JSON errors become JSONParse errors carrying the error text; only the unrecognized shape
    // below is reported as ModParseFailed.
    return std::unexpected(ContentError{ContentError::Kind::JSONParse, error.text()});
  };
  shared::JsonDocument document = shared::JsonDocument::parse(text);
  auto value = document.root().to_value();
  if (!value) return json_error(value.error());
  // Text after the root value is an error too.
  if (document.trailing()) return json_error(*document.trailing());

  const SortedJson* entries = nullptr;
  if (value->is_array()) {
    entries = &*value;
  } else if (auto list = value->find("modList"); list != value->end() && list->is_array()) {
    entries = &*list;
  } else if (value->contains("modid")) {
    auto entry = shared::read_json_value<ForgeModMcmodInfo>(*value);
    if (!entry) return json_error(entry.error());
    return std::vector<ForgeModMcmodInfo>{std::move(*entry)};
  } else {
    return std::unexpected(ContentError::mod_parse_failed("malformed mcmod.info"));
  }
  auto read = shared::read_json_value<std::vector<ForgeModMcmodInfo>>(*entries);
  if (!read) return json_error(read.error());
  return std::move(*read);
}

}  // namespace brask::content

namespace brask::shared {

std::expected<content::ForgeModMcmodInfo, JsonError> JsonRead<content::ForgeModMcmodInfo>::read(
    const JsonNode& node) {
  constexpr std::string_view kName = "ForgeModMcmodInfo";
  content::ForgeModMcmodInfo entry;
  auto fields = content::members(entry);
  if (!node.is_object()) {
    // Non-object entries, such as arrays, are read by position through the same field list; the
    // tests show a two-element array rejected for needing 19.
    auto read = read_record(node, kName, fields, true);
    if (!read) return std::unexpected(std::move(read.error()));
    return entry;
  }
  std::vector<bool> seen(fields.size(), false);
  for (const auto& member : node.members()) {
    auto index = content::member_index(fields, member.key);
    if (!index) {
      // Unknown members are skipped unless their value holds a syntax error.
      if (const JsonError* broken = member.value.syntax_error()) return std::unexpected(*broken);
      continue;
    }
    if (seen[*index]) {
      // The message names the primary key even when the alias came second.
      return std::unexpected(
          JsonError{fmt::format("duplicate field `{}`", fields[*index].key), member.after_key});
    }
    seen[*index] = true;
    // The first member that fails to read ends the entry with its error.
    if (auto error = fields[*index].read(member.value)) return std::unexpected(std::move(*error));
  }
  // A syntax error after the last member, such as an unclosed object, is checked only once all
  // members are read.
  if (const JsonError* broken = node.syntax_error()) return std::unexpected(*broken);
  return entry;
}

}  // namespace brask::shared
