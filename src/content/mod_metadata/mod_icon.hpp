#pragma once

// The icon a Fabric or Quilt mod declares: one path, or paths by picture size.

#include <string>
#include <variant>

#include "content/mod_metadata/metadata_json.hpp"
#include "shared/strict_json.hpp"

namespace brask::content {

struct ModIcon {
  // A path, or paths by size in the order the metadata gives them.
  std::variant<std::string, TextMembers> value;

  bool operator==(const ModIcon&) const = default;
};

// The path to show: the one path, or the path of the largest size. A size is read as an unsigned
// 64-bit decimal with an optional "+"; anything else counts as 0. Of equal sizes the one given
// last wins; no sizes give "".
std::string choose_icon_path(const ModIcon& icon);

}  // namespace brask::content

namespace brask::shared {

// A text or an object of texts; anything else fails with "data did not match any variant of
// untagged enum ModIcon".
template <>
struct JsonRead<content::ModIcon> {
  static std::expected<content::ModIcon, JsonError> read(const JsonNode& node);
};

}  // namespace brask::shared
