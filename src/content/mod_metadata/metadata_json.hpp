#pragma once

// What the JSON metadata readers (Fabric, Quilt, LiteLoader) share: reading their entry, value
// kinds the strict reader does not provide, and the mappings of licences and authors.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content/content_error.hpp"
#include "content/mod_archive.hpp"
#include "shared/json.hpp"
#include "shared/strict_json.hpp"

namespace brask::content {

// A member of any JSON value that nothing reads: only its well-formedness counts, so it is not
// copied.
struct IgnoredJson {};

// An object of texts, in document order; a key given twice keeps its first place and its last
// text.
struct TextMembers {
  std::vector<std::pair<std::string, std::string>> entries;

  bool operator==(const TextMembers&) const = default;
};

// The metadata entry `entry` cleaned and read as T: `NotAModFile` when the entry is missing,
// unreadable or not UTF-8; `ModParseFailed` "<entry>: <the JSON reader's text>" when it does not
// parse.
template <class T>
std::expected<T, ContentError> read_metadata_json(const ModArchive& archive,
                                                  std::string_view entry) {
  auto text = read_jar_entry_to_string(archive, entry);
  if (!text) return std::unexpected(ContentError::not_a_mod_file());
  auto metadata = shared::read_json_text<T>(clean_metadata_text(*text));
  if (!metadata) {
    return std::unexpected(
        ContentError::mod_parse_failed(std::string(entry) + ": " + metadata.error().text()));
  }
  return std::move(*metadata);
}

// A licence value as a list of texts: a text alone, or the texts of an array (other elements
// skipped). With `object_name`, an object gives its text member "name". Anything else: none.
std::optional<std::vector<std::string>> license_texts(const SortedJson& value, bool object_name);

// An author value's name: a text itself, an object's text member "name", else "".
std::string author_name(const SortedJson& value);

}  // namespace brask::content

namespace brask::shared {

template <>
struct JsonRead<content::IgnoredJson> {
  static std::expected<content::IgnoredJson, JsonError> read(const JsonNode& node);
};

template <>
struct JsonRead<content::TextMembers> {
  static std::expected<content::TextMembers, JsonError> read(const JsonNode& node);
};

}  // namespace brask::shared
