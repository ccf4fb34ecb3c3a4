/*
 * Parses the two semicolon-separated colour texts of the numeric world format into ColorTables.
 * lines_of splits each text into lines and Fields splits each line into fields; ids go through
 * parse_csv_field and colours through parse_color_text. Block lines fill numeric_block_colors,
 * with tints and flags taken from fixed id lists, and biome lines fill numeric_tints by id. The
 * block text is read first, and the first faulty line ends loading with a ColorMapping error.
 */
#include "worldmap/legacy_colors.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <vector>

#include "shared/utf8.hpp"
#include "worldmap/color_documents.hpp"

namespace brask::worldmap {
namespace {

// Block ids of the numeric world format that take a biome tint or a flag.
constexpr std::array<std::uint16_t, 5> kGrassTint = {2, 31, 104, 105, 175};
constexpr std::array<std::uint16_t, 3> kFoliageTint = {18, 106, 161};
constexpr std::array<std::uint16_t, 2> kWater = {8, 9};
constexpr std::array<std::uint16_t, 3> kTransparent = {0, 166, 217};

template <std::size_t N>
bool listed(const std::array<std::uint16_t, N>& ids, std::uint16_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The lines of a text: split at line feeds, a carriage return before one dropped; a line feed
// at the very end adds no line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Only a carriage return that stands before a line feed is dropped, so "a\r\nb\r" gives "a"
    // and "b\r". A blank line inside the text stays as an empty line.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Hands out the ";"-separated fields of a line one by one; none once they are used up.
class Fields {
 public:
  explicit Fields(std::string_view line) : rest_(line) {}

  // Each call takes the text up to the next ';'. For "a;" this yields "a", then "", then none, so
  // a trailing separator makes an empty last field and an empty line gives one empty field.
  std::optional<std::string_view> next() {
    if (done_) return std::nullopt;
    std::size_t end = rest_.find(';');
    std::string_view field = rest_.substr(0, end);
    if (end == std::string_view::npos) {
      done_ = true;
    } else {
      rest_.remove_prefix(end + 1);
    }
    return field;
  }

 private:
  std::string_view rest_;
  bool done_ = false;
};

std::optional<std::uint16_t> parse_u16(std::string_view text) {
  // Accepts only digits after one optional '+', so "-1", " 1" and "" are refused while leading
  // zeros are allowed. Checking the bound after each digit keeps the uint32 from overflowing and
  // refuses "65536" at its last digit.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 0xffff) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

std::expected<void, std::string> read_block_lines(std::string_view csv, ColorTables& tables) {
  std::vector<std::string_view> lines = lines_of(csv);
  for (std::size_t n = 0; n < lines.size(); ++n) {
    Fields fields(lines[n]);
    auto id = parse_csv_field(fields.next(), n, "block id");
    if (!id) return std::unexpected(std::move(id.error()));
    auto data = parse_csv_field(fields.next(), n, "block data");
    if (!data) return std::unexpected(std::move(data.error()));
    auto text = fields.next();
    if (!text) return std::unexpected(fmt::format("colors.csv line {} missing color", n));
    // The colour field is not trimmed, unlike the two ids.
    auto rgb = parse_color_text(*text);
    if (!rgb) return std::unexpected(fmt::format("colors.csv line {} invalid hex '{}'", n, *text));
    ResolvedColor color{*rgb, TintKind::None};
    // The first list that holds the id sets the tint. Water ids get both the Water tint and the
    // water flag.
    if (listed(kGrassTint, *id)) {
      color.tint = TintKind::Grass;
    } else if (listed(kFoliageTint, *id)) {
      color.tint = TintKind::Foliage;
    } else if (listed(kWater, *id)) {
      color.tint = TintKind::Water;
    }
    color.transparent = listed(kTransparent, *id);
    color.water = listed(kWater, *id);
    color.foliage = listed(kFoliageTint, *id);
    // The id goes above four bits of data value: id 8 with data 1 gives 129. A repeated key keeps
    // its last line.
    std::uint32_t key = static_cast<std::uint32_t>(*id) << 4 | *data;
    tables.numeric_block_colors.insert_or_assign(key, color);
  }
  return {};
}

std::expected<void, std::string> read_biome_lines(std::string_view csv, ColorTables& tables) {
  // emplace replaces any earlier table with a fresh one, so the table exists even for a text with
  // no lines.
  auto& tints = tables.numeric_tints.emplace();
  std::vector<std::string_view> lines = lines_of(csv);
  for (std::size_t n = 0; n < lines.size(); ++n) {
    Fields fields(lines[n]);
    auto id = parse_csv_field(fields.next(), n, "biome id");
    if (!id) return std::unexpected(std::move(id.error()));
    BiomeTint tint;
    // Grass, foliage and water are read in this order, and any fields after the water one are
    // ignored.
    for (auto [name, target] :
         {std::pair{"grass", &tint.grass}, std::pair{"foliage", &tint.foliage},
          std::pair{"water", &tint.water}}) {
      auto rgb = parse_csv_color(fields.next(), n, name);
      if (!rgb) return std::unexpected(std::move(rgb.error()));
      *target = *rgb;
    }
    // Ids of 256 and above are parsed and their colours checked but not stored, so a line for 300
    // is dropped without error.
    if (*id < 256) tints[*id] = tint;
  }
  return {};
}

}  // namespace

std::expected<ColorTables, WorldMapError> load_legacy_color_tables() {
  return load_legacy_color_tables(legacy_block_csv(), legacy_biome_csv());
}

std::expected<ColorTables, WorldMapError> load_legacy_color_tables(std::string_view block_csv,
                                                                   std::string_view biome_csv) {
  ColorTables tables;
  // The block text is read first, so when both texts are faulty the block error is the one
  // reported.
  if (auto ok = read_block_lines(block_csv, tables); !ok) return mapping_error(ok.error());
  if (auto ok = read_biome_lines(biome_csv, tables); !ok) return mapping_error(ok.error());
  return tables;
}

std::expected<std::uint16_t, std::string> parse_csv_field(std::optional<std::string_view> field,
                                                          std::size_t line, std::string_view name) {
  if (!field) return std::unexpected(fmt::format("csv line {} missing {}", line, name));
  // The field is trimmed before parsing, so " +1 " reads as 1, while "" or "x" is refused.
  auto value = parse_u16(shared::trim_unicode_whitespace(*field));
  if (!value) return std::unexpected(fmt::format("csv line {} invalid {}", line, name));
  return *value;
}

std::expected<std::uint32_t, std::string> parse_csv_color(std::optional<std::string_view> field,
                                                          std::size_t line, std::string_view name) {
  if (!field)
    return std::unexpected(fmt::format("biome_colors.csv line {} missing {}", line, name));
  // The error quotes the trimmed text, so " zz " is reported as 'zz'.
  std::string_view text = shared::trim_unicode_whitespace(*field);
  auto rgb = parse_color_text(text);
  if (!rgb) {
    return std::unexpected(
        fmt::format("biome_colors.csv line {} invalid {} color '{}'", line, name, text));
  }
  return *rgb;
}

}  // namespace brask::worldmap
