/*
 * Maps loose licence and author JSON values to plain texts, and gives the strict reader two extra
 * value kinds: one that only checks that a value is well-formed, and one that collects an object's
 * text members in the order they first appear.
 */
#include "content/mod_metadata/metadata_json.hpp"

#include <unordered_map>

namespace brask::content {

std::optional<std::vector<std::string>> license_texts(const SortedJson& value, bool object_name) {
  if (value.is_string()) return std::vector<std::string>{value.get<std::string>()};
  if (value.is_array()) {
    std::vector<std::string> out;
    // Non-text elements are dropped rather than failing, so ["MIT", 3] gives {"MIT"} and [1, 2]
    // gives an empty list, not none.
    for (const auto& item : value) {
      if (item.is_string()) out.push_back(item.get<std::string>());
    }
    return out;
  }
  // Without `object_name` an object is not a licence, so it falls through to none.
  if (object_name && value.is_object()) {
    auto name = value.find("name");
    if (name != value.end() && name->is_string()) {
      return std::vector<std::string>{name->get<std::string>()};
    }
  }
  return std::nullopt;
}

std::string author_name(const SortedJson& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_object()) {
    auto name = value.find("name");
    if (name != value.end() && name->is_string()) return name->get<std::string>();
  }
  // A number, an array, or an object without a text "name" all give the same empty name.
  return {};
}

}  // namespace brask::content

namespace brask::shared {

std::expected<content::IgnoredJson, JsonError> JsonRead<content::IgnoredJson>::read(
    const JsonNode& node) {
  // The value is never copied, but a syntax error inside it still fails the read.
  if (const JsonError* broken = node.syntax_error()) return std::unexpected(*broken);
  return content::IgnoredJson{};
}

std::expected<content::TextMembers, JsonError> JsonRead<content::TextMembers>::read(
    const JsonNode& node) {
  if (!node.is_object()) return std::unexpected(node.invalid_type("a map"));
  content::TextMembers out;
  // Maps each key to its slot in `entries`, so a repeated key overwrites its first slot:
  // {"a":"1","b":"2","a":"3"} gives [("a","3"), ("b","2")].
  std::unordered_map<std::string_view, std::size_t> place;
  for (const auto& member : node.members()) {
    // One member that is not a text fails the whole object.
    auto text = read_json<std::string>(member.value);
    if (!text) return std::unexpected(std::move(text.error()));
    auto [it, fresh] = place.try_emplace(member.key, out.entries.size());
    if (fresh) {
      out.entries.emplace_back(member.key, std::move(*text));
    } else {
      out.entries[it->second].second = std::move(*text);
    }
  }
  // A syntax error still recorded on the node fails the read even when every member it walked was
  // a text.
  if (const JsonError* broken = node.syntax_error()) return std::unexpected(*broken);
  return out;
}

}  // namespace brask::shared
