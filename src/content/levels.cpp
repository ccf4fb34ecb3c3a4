/*
 * Reads the worlds of a saves folder and turns their NBT into JSON for the interface. list_levels
 * walks the folder's entries and calls read_level_dat on each folder's level.dat. read_level_dat
 * inflates the gzip file, up to the cap, into one string, parses the NBT root and hands its
 * compound to nbt_to_json. nbt_to_json recurses through lists and compounds and maps each leaf
 * kind to its JSON form, with non-finite numbers as null and number arrays as marker objects of
 * their bytes.
 */
#include "content/levels.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <unordered_set>
#include <variant>

#include "content/folder_entries.hpp"
#include "instance/gzip_file.hpp"
#include "shared/utf8.hpp"

namespace brask::content {
namespace {

// A Float read back as the double of its own shortest digits, so that 0.1f is written 0.1 and
// not as the double nearest to the float.
Json float_json(float value) {
  // JSON has no NaN or infinity, so a non-finite float becomes null before any digits are printed.
  if (!std::isfinite(value)) return nullptr;
  char digits[64];
  // Without a precision, to_chars prints the fewest digits that read back as this float. For 0.1f
  // that is "0.1", so the result is the double 0.1 and not 0.10000000149…, which is what widening
  // the float alone would give.
  auto printed = std::to_chars(digits, digits + sizeof digits, value);
  double widened = value;
  // widened already holds the float's exact value, and from_chars leaves it untouched when parsing
  // fails.
  std::from_chars(digits, printed.ptr, widened);
  return widened;
}

Json double_json(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

// {marker: bytes}: each element as its bytes, most significant first.
template <class T>
Json array_json(std::string_view marker, const std::vector<T>& elements) {
  Json bytes = Json::array();
  auto& out = bytes.get_ref<Json::array_t&>();
  out.reserve(elements.size() * sizeof(T));
  for (T element : elements) {
    // The unsigned cast makes each right shift bring in zeros, so negative values split into their
    // two's-complement bytes. An int -2 becomes 0xFFFFFFFE, which gives 255,255,255,254.
    auto bits = static_cast<std::make_unsigned_t<T>>(element);
    // The shift starts at the highest byte and works down to zero. A long 258 gives shifts 56…0
    // and the bytes 0,0,0,0,0,0,1,2, while a byte element takes one step at shift 0.
    for (int shift = (sizeof(T) - 1) * 8; shift >= 0; shift -= 8) {
      out.emplace_back(static_cast<std::uint8_t>(bits >> shift));
    }
  }
  Json object = Json::object();
  object[std::string(marker)] = std::move(bytes);
  return object;
}

}  // namespace

Json nbt_to_json(const worldmap::NbtValue& value) {
  return std::visit(
      [](const auto& data) -> Json {
        using T = std::decay_t<decltype(data)>;
        if constexpr (std::is_same_v<T, float>) {
          return float_json(data);
        } else if constexpr (std::is_same_v<T, double>) {
          return double_json(data);
        } else if constexpr (std::is_integral_v<T>) {
          // Every integral kind, from Byte to Long, widens to int64, so its sign is kept.
          return static_cast<std::int64_t>(data);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return data;
        } else if constexpr (std::is_same_v<T, worldmap::NbtByteArray>) {
          return array_json(kNbtByteArrayKey, data);
        } else if constexpr (std::is_same_v<T, worldmap::NbtIntArray>) {
          return array_json(kNbtIntArrayKey, data);
        } else if constexpr (std::is_same_v<T, worldmap::NbtLongArray>) {
          return array_json(kNbtLongArrayKey, data);
        } else if constexpr (std::is_same_v<T, worldmap::NbtList>) {
          Json list = Json::array();
          for (const auto& element : data) list.push_back(nbt_to_json(element));
          return list;
        } else {
          // The object finds a name by walking its members, so asking it of every entry would
          // make a compound of many entries cost their square: a set of the names taken keeps
          // the first of each in one pass, appended as they come.
          Json object = Json::object();
          auto& members = object.get_ref<Json::object_t&>();
          members.reserve(data.size());
          // The views point into the names held by `data`, which outlive this loop.
          std::unordered_set<std::string_view> taken;
          taken.reserve(data.size());
          for (const auto& entry : data) {
            if (!taken.insert(entry.name).second) continue;
            // Appending straight to the container skips the object's own name search. `taken` has
            // already ensured the name is new.
            members.Json::object_t::Container::emplace_back(entry.name, nbt_to_json(entry.value));
          }
          return object;
        }
      },
      value.data);
}

std::expected<Json, ContentError> read_level_dat(const std::filesystem::path& file) {
  std::string bytes;
  // Each inflated piece is appended to `bytes`. The cap stops inflation before a file can grow the
  // string past 16 MiB.
  auto outcome = instance::inflate_gzip_file(file, kLevelDatInflatedCap,
                                             [&](std::string_view piece) { bytes.append(piece); });
  // Only an unreadable file is an Io error. A file that is too large or a damaged stream both
  // count as NBTParse, as the header promises.
  switch (outcome) {
    case instance::InflateOutcome::Done:
      break;
    case instance::InflateOutcome::Unreadable:
      return std::unexpected(ContentError{ContentError::Kind::Io, "level.dat could not be read"});
    case instance::InflateOutcome::TooLarge:
      return std::unexpected(
          ContentError{ContentError::Kind::NBTParse, "level.dat inflates past its cap"});
    case instance::InflateOutcome::Damaged:
      return std::unexpected(
          ContentError{ContentError::Kind::NBTParse, "level.dat is no intact gzip stream"});
  }
  auto root = worldmap::read_nbt_root(bytes, worldmap::NbtStrings::Java);
  // The parser's own message becomes the payload.
  if (!root) return std::unexpected(ContentError{ContentError::Kind::NBTParse, root.error()});
  return nbt_to_json(root->compound);
}

std::expected<Json, ContentError> list_levels(const std::filesystem::path& saves) {
  auto entries = folder_entries(saves);
  if (!entries) return std::unexpected(entries.error());
  Json levels = Json::object();
  for (const auto& entry : *entries) {
    std::error_code ec;
    // is_directory follows links, so a link to a world folder counts. Errors go into ec, so an
    // entry that cannot be examined is skipped instead of failing the whole listing.
    if (!std::filesystem::is_directory(entry.path(), ec)) continue;
    auto level = read_level_dat(entry.path() / "level.dat");
    // A world whose level.dat is missing or broken is dropped without a warning.
    if (!level) continue;
    // The native name is converted lossily. If two folders convert to the same text, the later
    // entry overwrites the earlier one.
    levels[shared::utf8_lossy(entry.path().filename().native())] = std::move(*level);
  }
  return levels;
}

}  // namespace brask::content
