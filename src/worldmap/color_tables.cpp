/*
 * Turns a colour document (a JSON object with "states", "colors" and "tints") and a block group
 * document into a ColorTables, then answers block-state colours and biome tints from it.
 * load_color_tables parses both texts strictly and calls read_document, which fills state_bits,
 * then block_colors, then the biome tints, stopping at the first fault. It then reads the three
 * block groups as name sets. resolve_block_color maps a block's property pairs to state bits
 * through state_bits and looks the sorted bit list up among the state keys that decode_state_key
 * produced. Every error text here becomes a ColorMapping error through mapping_error.
 */
#include "worldmap/color_tables.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "worldmap/color_documents.hpp"

namespace brask::worldmap {
namespace {

using shared::JsonNode;

// The member `key` of an object (the last of repeated ones, as a map would keep it); none for
// other values.
const JsonNode* member(const JsonNode& object, std::string_view key) {
  // A non-object has no members. The loop does not stop at the first match, so a repeated key
  // yields its last value.
  if (!object.is_object()) return nullptr;
  const JsonNode* found = nullptr;
  for (const JsonNode::Member& m : object.members()) {
    if (m.key == key) found = &m.value;
  }
  return found;
}

// Parses a whole text, or answers the reader's text for its first fault.
std::expected<shared::JsonDocument, std::string> parse_json(std::string_view text) {
  shared::JsonDocument document = shared::JsonDocument::parse(text);
  // Converting the whole root surfaces the first syntax fault anywhere in the value; the text of
  // that fault becomes the error.
  if (auto whole = document.root().to_value(); !whole) return std::unexpected(whole.error().text());
  // Text after a complete value is also a fault: "{} x" fails with the reader's "trailing
  // characters" text.
  if (document.trailing()) return std::unexpected(document.trailing()->text());
  return document;
}

// Each property must map to an object of value name to unsigned integer bit. Negative numbers and
// fractions such as -1 and 1.5 are not Unsigned and are rejected. operator[] merges a property
// into any entry that already exists, and a repeated value name keeps its last bit.
std::expected<void, std::string> read_states(const JsonNode& states, ColorTables& tables) {
  for (const JsonNode::Member& property : states.members()) {
    if (!property.value.is_object()) {
      return std::unexpected(fmt::format("state '{}' is not an object", property.key));
    }
    auto& values = tables.state_bits[property.key];
    for (const JsonNode::Member& value : property.value.members()) {
      if (value.value.kind() != JsonNode::Kind::Unsigned) {
        return std::unexpected(std::string("state bit is not an integer"));
      }
      values[value.key] = static_cast<std::uint16_t>(value.value.unsigned_value());
    }
  }
  return {};
}

// A string, or an object without "states", is one colour for every state. member returns null for
// a string, so both cases reach the first branch. An object with "states" becomes a per-state
// colour; anything else is rejected with the block's name.
std::expected<BlockColor, std::string> read_block_color(const std::string& name,
                                                        const JsonNode& value) {
  const JsonNode* states = member(value, "states");
  if (value.is_string() || (value.is_object() && states == nullptr)) {
    auto plain = parse_block_color(value);
    if (!plain) return std::unexpected(std::move(plain.error()));
    return BlockColor{*plain};
  }
  if (!value.is_object()) return std::unexpected(fmt::format("block color '{}' is invalid", name));
  if (!states->is_object()) {
    return std::unexpected(fmt::format("block color states '{}' is invalid", name));
  }
  PerStateColor per_state;
  std::optional<TintedColor> first;
  // Each key decodes to an ascending bit list, the same form resolve_block_color builds, so map
  // lookups can match exactly. Two keys that decode to the same bits keep the later colour.
  // `first` keeps the first state in document order.
  for (const JsonNode::Member& state : states->members()) {
    auto bits = decode_state_key(state.key);
    if (!bits) return std::unexpected(std::move(bits.error()));
    auto color = parse_block_color(state.value);
    if (!color) return std::unexpected(std::move(color.error()));
    per_state.states[std::move(*bits)] = *color;
    if (!first) first = *color;
  }
  // A "default" wins. Without one, the first state's colour serves; the test block "lamp", for
  // example, resolves to ffeeaa. An empty "states" with no "default" is an error.
  if (const JsonNode* fallback = member(value, "default")) {
    auto color = parse_block_color(*fallback);
    if (!color) return std::unexpected(std::move(color.error()));
    per_state.fallback = *color;
  } else if (first) {
    per_state.fallback = *first;
  } else {
    return std::unexpected(fmt::format("no color for block '{}'", name));
  }
  return BlockColor{std::move(per_state)};
}

// A decimal biome id as the documents of numbered biomes key their tints.
std::optional<std::uint32_t> parse_biome_id(std::string_view text) {
  // Accepts an optional "+" and then 1 to 10 decimal digits. Ten digits always fit in 64 bits, so
  // the range check after the loop cannot miss an overflow. "-1" and "1x" fail at their first
  // non-digit.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > 0xffffffffu) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

std::expected<void, std::string> read_tints(const JsonNode& tints, bool numeric_biomes,
                                            ColorTables& tables) {
  std::map<std::string, BiomeTint> named;
  // The 256-slot table is created even when "tints" is empty, so documents of numbered biomes
  // always have numeric_tints.
  if (numeric_biomes) tables.numeric_tints.emplace();
  for (const JsonNode::Member& biome : tints.members()) {
    std::optional<std::uint32_t> id;
    if (numeric_biomes) {
      id = parse_biome_id(biome.key);
      if (!id) return std::unexpected(fmt::format("invalid biome id '{}'", biome.key));
    }
    auto tint = parse_biome_tint(biome.value);
    if (!tint) return std::unexpected(std::move(tint.error()));
    if (!numeric_biomes) {
      // Collecting names in a std::map sorts them and keeps the last of repeated names.
      // find_named_tint's binary search needs that sorted order.
      named[biome.key] = *tint;
    } else if (*id < 256) {
      (*tables.numeric_tints)[*id] = *tint;
    }
  }
  if (!numeric_biomes) {
    // Only documents of named biomes must have a plains tint.
    if (!named.contains("minecraft:plains")) {
      return std::unexpected(std::string("missing minecraft:plains biome tint"));
    }
    tables.named_tints.assign(named.begin(), named.end());
  }
  return {};
}

// Reads the sections in a fixed order: states, then colors, then tints. The first section that is
// missing or not an object yields its own message. A repeated block name keeps its last colour.
std::expected<void, std::string> read_document(const JsonNode& root, bool numeric_biomes,
                                               ColorTables& tables) {
  const JsonNode* states = member(root, "states");
  if (states == nullptr) return std::unexpected(std::string("colors json missing 'states'"));
  if (!states->is_object()) return std::unexpected(std::string("'states' is not an object"));
  if (auto ok = read_states(*states, tables); !ok) return ok;

  const JsonNode* colors = member(root, "colors");
  if (colors == nullptr) return std::unexpected(std::string("colors json missing 'colors'"));
  if (!colors->is_object()) return std::unexpected(std::string("'colors' is not an object"));
  for (const JsonNode::Member& block : colors->members()) {
    auto color = read_block_color(block.key, block.value);
    if (!color) return std::unexpected(std::move(color.error()));
    tables.block_colors.insert_or_assign(block.key, std::move(*color));
  }

  const JsonNode* tints = member(root, "tints");
  if (tints == nullptr) return std::unexpected(std::string("colors json missing 'tints'"));
  if (!tints->is_object()) return std::unexpected(std::string("'tints' is not an object"));
  return read_tints(*tints, numeric_biomes, tables);
}

}  // namespace

std::expected<ColorTables, WorldMapError> load_color_tables(std::string_view document,
                                                            bool numeric_biomes) {
  // Uses the block group document stored in the program.
  return load_color_tables(document, numeric_biomes, block_group_document());
}

std::expected<ColorTables, WorldMapError> load_color_tables(std::string_view document,
                                                            bool numeric_biomes,
                                                            std::string_view block_groups) {
  // The colour document is parsed first, so when both texts are broken, only its fault is
  // reported.
  auto colors = parse_json(document);
  if (!colors) return mapping_error("failed to parse colors json: " + colors.error());
  auto groups = parse_json(block_groups);
  if (!groups) return mapping_error("failed to parse color properties json: " + groups.error());

  ColorTables tables;
  if (auto ok = read_document(colors->root(), numeric_biomes, tables); !ok) {
    return mapping_error(std::move(ok.error()));
  }
  // A missing group, or a group that is not an array, reads as an empty set.
  auto read_group = [&](std::string_view name) {
    const JsonNode* list = member(groups->root(), name);
    std::vector<std::string> names =
        list ? read_block_group_list(*list) : std::vector<std::string>{};
    return std::unordered_set<std::string>(names.begin(), names.end());
  };
  tables.transparent = read_group("transparent");
  tables.water = read_group("water");
  tables.foliage = read_group("foliage");
  return tables;
}

ResolvedColor resolve_block_color(const ColorTables& tables, std::string_view name,
                                  BlockProperties properties) {
  // An unknown block starts as white without tint, and it still gets its group flags below.
  ResolvedColor resolved{0xffffff, TintKind::None};
  const std::string key(name);
  if (auto found = tables.block_colors.find(key); found != tables.block_colors.end()) {
    if (const auto* plain = std::get_if<TintedColor>(&found->second)) {
      resolved.rgb = plain->rgb;
      resolved.tint = plain->tint;
    } else {
      const auto& per_state = std::get<PerStateColor>(found->second);
      // Properties, or values of properties, that "states" does not define add no bit. With the
      // test document, lit=true and powered=yes give [65] and resolve to ff8800.
      std::vector<std::uint32_t> bits;
      for (const auto& [property, value] : properties) {
        auto values = tables.state_bits.find(property);
        if (values == tables.state_bits.end()) continue;
        if (auto bit = values->second.find(value); bit != values->second.end()) {
          bits.push_back(bit->second);
        }
      }
      // Property pairs can come in any order, while state keys are ascending bit lists, so the
      // bits are sorted before the exact lookup. A list with no exact key, such as [3, 65], takes
      // the fallback.
      std::sort(bits.begin(), bits.end());
      auto state = per_state.states.find(bits);
      const TintedColor& color =
          state != per_state.states.end() ? state->second : per_state.fallback;
      resolved.rgb = color.rgb;
      resolved.tint = color.tint;
    }
  }
  // Group membership is an exact, case-sensitive name match. It does not depend on whether the
  // block had a colour.
  resolved.transparent = tables.transparent.contains(key);
  resolved.water = tables.water.contains(key);
  resolved.foliage = tables.foliage.contains(key);
  return resolved;
}

std::optional<BiomeTint> find_named_tint(const ColorTables& tables, std::string_view name) {
  // Relies on named_tints being in ascending name order, which read_tints guarantees. lower_bound
  // finds the first name not less than `name`, so equality must still be checked.
  auto found =
      std::lower_bound(tables.named_tints.begin(), tables.named_tints.end(), name,
                       [](const auto& entry, std::string_view n) { return entry.first < n; });
  if (found == tables.named_tints.end() || found->first != name) return std::nullopt;
  return found->second;
}

std::expected<std::uint32_t, std::string> parse_color_text(std::string_view text) {
  // The "+" is stripped only for the digit scan, while the error quotes the full text. A bare "+"
  // leaves no digits and is invalid.
  std::string_view digits = text.starts_with('+') ? text.substr(1) : text;
  std::uint64_t value = 0;
  bool valid = !digits.empty();
  for (char c : digits) {
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    if (digit < 0) {
      valid = false;
      break;
    }
    value = value * 16 + static_cast<std::uint64_t>(digit);
    // The check after each digit stops at the first digit past 32 bits. "ffffffff" passes, but
    // "1ffffffff" fails on its ninth digit. Short texts are not expanded, so "fff" is 0x000fff.
    if (value > 0xffffffffu) {
      valid = false;
      break;
    }
  }
  if (!valid) return std::unexpected(fmt::format("invalid hex color '{}'", text));
  return static_cast<std::uint32_t>(value);
}

std::expected<std::uint32_t, std::string> parse_color_value(const JsonNode& value) {
  if (!value.is_string()) return std::unexpected(std::string("color is not a hex string"));
  return parse_color_text(value.string());
}

std::expected<TintedColor, std::string> parse_block_color(const JsonNode& value) {
  if (value.is_string()) {
    auto rgb = parse_color_value(value);
    if (!rgb) return std::unexpected(std::move(rgb.error()));
    return TintedColor{*rgb, TintKind::None};
  }
  if (!value.is_object()) return std::unexpected(std::string("invalid block color"));
  // The object form defaults to white without tint. "color" is optional, and keys other than
  // "color" and "properties" are ignored.
  TintedColor color{0xffffff, TintKind::None};
  if (const JsonNode* text = member(value, "color")) {
    auto rgb = parse_color_value(*text);
    if (!rgb) return std::unexpected(std::move(rgb.error()));
    color.rgb = *rgb;
  }
  const JsonNode* mask = member(value, "properties");
  // Only an unsigned integer mask counts. -2 or 2.0 leave the tint None without an error.
  if (mask != nullptr && mask->kind() == JsonNode::Kind::Unsigned) {
    color.tint = tint_from_mask(mask->unsigned_value());
  }
  return color;
}

std::expected<BiomeTint, std::string> parse_biome_tint(const JsonNode& value) {
  if (!value.is_array()) return std::unexpected(std::string("biome tints is not an array"));
  std::uint32_t colors[4] = {0, 0, 0, 0};
  const auto& items = value.items();
  // At most four items are read, and extra items are neither parsed nor checked. Missing items
  // stay 0; a three-colour array, for example, has no dry foliage.
  for (std::size_t i = 0; i < std::min<std::size_t>(items.size(), 4); ++i) {
    auto rgb = parse_color_value(items[i]);
    if (!rgb) return std::unexpected(std::move(rgb.error()));
    colors[i] = *rgb;
  }
  return BiomeTint{colors[0], colors[1], colors[2], colors[3]};
}

std::vector<std::string> read_block_group_list(const JsonNode& value) {
  std::vector<std::string> names;
  if (!value.is_array()) return names;
  // Items that are not strings are skipped.
  for (const JsonNode& item : value.items()) {
    if (item.is_string()) names.push_back(item.string());
  }
  return names;
}

TintKind tint_from_mask(std::uint64_t mask) {
  // The checks run in priority order, so only the first set bit of 2, 4, 8, 128 counts. 6 gives
  // Grass and 136 gives Water; other bits are ignored.
  if (mask & 2) return TintKind::Grass;
  if (mask & 4) return TintKind::Foliage;
  if (mask & 8) return TintKind::Water;
  if (mask & 128) return TintKind::DryFoliage;
  return TintKind::None;
}

std::expected<std::vector<std::uint32_t>, std::string> decode_state_key(std::string_view key) {
  std::vector<std::uint8_t> bytes;
  std::uint32_t buffer = 0;
  int buffered = 0;
  for (char c : key) {
    if (c == '=') break;
    int v = c >= 'A' && c <= 'Z'   ? c - 'A'
            : c >= 'a' && c <= 'z' ? c - 'a' + 26
            : c >= '0' && c <= '9' ? c - '0' + 52
            : c == '+'             ? 62
            : c == '/'             ? 63
                                   : -1;
    if (v < 0) {
      return std::unexpected(fmt::format("invalid base64 character: {}",
                                         static_cast<unsigned>(static_cast<std::uint8_t>(c))));
    }
    // Before each character at most 7 bits are pending, so at most 13 are held afterwards. Keeping
    // the low 16 bits loses none of them.
    buffer = (buffer << 6 | static_cast<std::uint32_t>(v)) & 0xffff;
    buffered += 6;
    // Each full byte is taken from the top of the pending bits. Trailing bits that never fill a
    // byte are dropped. "BQ", for example, gives 1<<6|16 = 80 with 12 bits, which emits 80>>4 = 5,
    // or bits 0 and 2.
    if (buffered >= 8) {
      buffered -= 8;
      bytes.push_back(static_cast<std::uint8_t>(buffer >> buffered));
    }
  }
  std::vector<std::uint32_t> bits;
  // Bits are least significant first within each byte, and bytes are in order. The result is
  // therefore already ascending, the form PerStateColor keys use.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    for (int b = 0; b < 8; ++b) {
      if (bytes[i] >> b & 1) bits.push_back(static_cast<std::uint32_t>(i * 8 + b));
    }
  }
  return bits;
}

}  // namespace brask::worldmap
