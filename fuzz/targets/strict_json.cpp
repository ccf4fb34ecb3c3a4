// The strict JSON reader every record of the launcher is read through: the documents it parses
// into nodes, and the readers of the value kinds records are made of.
//
// Parser sources (for the coverage figure): src/shared/strict_json.cpp src/shared/json_text.cpp

#include "shared/strict_json.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_target.hpp"

namespace brask::fuzz::strict_json_target {

using namespace brask::shared;

// Every node's texts, as the readers' error messages build them.
void describe_all(const JsonNode& node, int depth) {
  (void)node.describe();
  (void)node.invalid_type("a string").text();
  if (depth > 200) return;
  for (const auto& item : node.items()) describe_all(item, depth + 1);
  for (const auto& member : node.members()) describe_all(member.value, depth + 1);
}

int test_one_input(const std::uint8_t* data, std::size_t size) {
  auto text = brask::fuzz::as_text(data, size);
  auto document = JsonDocument::parse(text);
  describe_all(document.root(), 0);
  if (auto value = document.root().to_value()) {
    // A value read from the text reads again from its generic form.
    (void)read_json_value<SortedJson>(*value);
    (void)value->dump(-1, ' ', false, brask::Json::error_handler_t::replace);
  }
  (void)read_json_text<SortedJson>(text);
  (void)read_json_text<std::vector<std::string>>(text);
  (void)read_json_text<std::map<std::string, std::uint64_t>>(text);
  (void)read_json_text<std::vector<std::optional<std::int32_t>>>(text);
  (void)read_json_text<std::vector<double>>(text);
  (void)read_json_text<std::vector<Uuid>>(text);
  (void)read_json_text<std::vector<std::vector<bool>>>(text);
  if (auto variant = read_variant_node(document.root())) (void)variant->name;
  return 0;
}

}  // namespace brask::fuzz::strict_json_target

BRASK_FUZZ_TARGET(strict_json);
