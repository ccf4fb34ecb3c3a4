#pragma once

// The JSON descriptor of old Forge mods: "mcmod.info" and its variants "neimod.info" and
// "cccmod.info".

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/content_error.hpp"
#include "shared/strict_json.hpp"

namespace brask::content {

// One entry. Some members are accepted under a second name (`modId`, `updateURL`, `updateJson`,
// `parrent`); one member given under both names is a duplicate.
struct ForgeModMcmodInfo {
  std::optional<std::string> modid;
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::string> version;
  std::optional<std::string> mcversion;
  std::optional<std::string> url;
  std::optional<std::string> update_url;
  std::optional<std::string> update_json;
  std::optional<std::string> author;
  std::optional<std::vector<std::string>> authors;
  std::optional<std::vector<std::string>> author_list;
  std::optional<std::string> credits;
  std::optional<std::string> logo_file;
  std::optional<std::vector<std::string>> screenshots;
  std::optional<std::string> parent;
  std::optional<bool> use_dependency_information;
  std::optional<std::vector<std::string>> required_mods;
  std::optional<std::vector<std::string>> dependencies;
  std::optional<std::vector<std::string>> dependants;

  bool operator==(const ForgeModMcmodInfo&) const = default;
};

// The entries of a file: a top-level array, an object's "modList" array, or an object with
// "modid" as the one entry. `fix_newlines` first turns each pair of line feeds into the two
// characters "\n" and drops the other line feeds, for files with raw line breaks in their
// strings. `JSONParse` when the text or an entry does not read; `ModParseFailed`
// "malformed mcmod.info" for any other shape.
std::expected<std::vector<ForgeModMcmodInfo>, ContentError> parse_mcmod_info(std::string_view text,
                                                                             bool fix_newlines);

}  // namespace brask::content

namespace brask::shared {

template <>
struct JsonRead<content::ForgeModMcmodInfo> {
  static std::expected<content::ForgeModMcmodInfo, JsonError> read(const JsonNode& node);
};

}  // namespace brask::shared
