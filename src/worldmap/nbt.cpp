/*
 * Reads the binary tag format from bytes the caller holds, either into a tree of NbtValues or,
 * through the skip and header helpers, without building one. NbtCursor is the single read
 * position, and every read goes through `take`, which refuses a read longer than what remains; a
 * truncated document therefore ends in an error text, not a read past the end. Tree reading runs
 * `read_into`, which switches on the tag and fills the target value in place. It recurses through
 * the compound and list readers, with a depth bounded by `check_depth`. Declared counts are
 * weighed against the bytes left before anything is allocated.
 */
#include "worldmap/nbt.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "shared/utf8.hpp"

// Error texts of the reader:
//   "unexpected end of NBT data"                    fewer bytes left than a read needs
//   "invalid string in NBT: <UTF-8 fault>"           a string that is not strict UTF-8
//   "unknown NBT tag id <id>"                        a payload id outside 1-12
//   "expected root compound tag, found tag id <id>"  a document not starting with 10
//   "NBT nested deeper than 512 levels"             see kMaxNbtDepth

namespace brask::worldmap {
namespace {

// Shared by every truncation path, so all short reads report the same text.
constexpr std::string_view kEndOfData = "unexpected end of NBT data";

std::unexpected<std::string> end_of_data() { return std::unexpected(std::string(kEndOfData)); }

std::unexpected<std::string> unknown_tag(std::uint8_t tag) {
  return std::unexpected(fmt::format("unknown NBT tag id {}", tag));
}

// Ids 1-12 carry a payload; 0 is a compound's end marker and has none.
bool is_payload_tag(std::uint8_t tag) { return tag >= 1 && tag <= 12; }

// The fewest input bytes one payload of a kind takes; a declared count is checked against it
// before anything is reserved, so no count can make the reader allocate beyond its input.
std::size_t min_payload_size(std::uint8_t tag) {
  // These are prefixes, not whole elements: a List needs its element tag plus a 4-byte count (5),
  // a String its 2-byte length, a Compound at least its end byte.
  switch (static_cast<NbtTag>(tag)) {
    case NbtTag::Byte:
    case NbtTag::Compound:
      return 1;
    case NbtTag::Short:
    case NbtTag::String:
      return 2;
    case NbtTag::Long:
    case NbtTag::Double:
      return 8;
    case NbtTag::List:
      return 5;
    default:
      return 4;
  }
}

// Depth 512 passes and 513 fails; lists and compounds call this before their bodies, so the
// refusal comes before any deeper recursion.
std::expected<void, std::string> check_depth(int depth) {
  if (depth > kMaxNbtDepth) {
    return std::unexpected(fmt::format("NBT nested deeper than {} levels", kMaxNbtDepth));
  }
  return {};
}

// A count of `count` elements of `size` bytes each, checked against the bytes left.
std::expected<std::uint32_t, std::string> read_count(NbtCursor& cursor, std::size_t size) {
  auto count = cursor.u32();
  if (!count) return count;
  // Widened to 64 bits so the product cannot wrap: a count of 0xffffffff with 8-byte elements asks
  // for about 34 GB and is refused.
  if (static_cast<std::uint64_t>(*count) * size > cursor.remaining()) return end_of_data();
  return count;
}

template <class T>
std::expected<std::vector<T>, std::string> read_number_array(NbtCursor& cursor) {
  auto count = read_count(cursor, sizeof(T));
  if (!count) return std::unexpected(count.error());
  // Cannot fail: read_count has already checked count * sizeof(T) against the bytes left.
  std::string_view bytes = *cursor.take(*count * sizeof(T));
  std::vector<T> out(*count);
  // Chunks hold thousands of these numbers: one copy, then the byte order of each.
  if (!bytes.empty()) std::memcpy(out.data(), bytes.data(), bytes.size());
  // The input is big-endian, so on a little-endian host each copied value is swapped: Int bytes 00
  // 00 01 2C become 300.
  if constexpr (std::endian::native == std::endian::little) {
    for (T& v : out) v = std::byteswap(v);
  }
  return out;
}

bool is_ascii(std::string_view text) {
  std::uint64_t high = 0;
  std::size_t i = 0;
  // Ors the bytes together eight at a time, then the tail; any byte with its top bit set leaves a
  // bit under the 0x80 mask.
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    high |= word;
  }
  for (; i < text.size(); ++i) high |= static_cast<std::uint8_t>(text[i]);
  return (high & 0x8080808080808080ull) == 0;
}

// A string's bytes, checked to be strict UTF-8.
std::expected<std::string_view, std::string> read_string_view(NbtCursor& cursor) {
  // Strict UTF-8 only, whatever the cursor's NbtStrings; the view points into the cursor's bytes
  // and lives only as long as they do.
  auto length = cursor.u16();
  if (!length) return std::unexpected(length.error());
  auto bytes = cursor.take(*length);
  if (!bytes) return std::unexpected(bytes.error());
  // Names and block ids are plain ASCII nearly always.
  if (is_ascii(*bytes)) return bytes;
  if (auto fault = shared::find_utf8_fault(*bytes)) {
    return std::unexpected("invalid string in NBT: " + fault->text());
  }
  return bytes;
}

std::expected<void, std::string> check_string(NbtCursor& cursor) {
  auto bytes = read_string_view(cursor);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return {};
}

std::expected<NbtListHeader, std::string> list_header(NbtCursor& cursor, int depth) {
  if (auto ok = check_depth(depth); !ok) return std::unexpected(ok.error());
  auto element = cursor.u8();
  if (!element) return std::unexpected(element.error());
  auto count = cursor.u32();
  if (!count) return std::unexpected(count.error());
  // An empty list is accepted with any element tag, even 0 or an unknown id, because no element
  // will be read.
  if (*count == 0) return NbtListHeader{*element, 0};
  if (!is_payload_tag(*element)) return unknown_tag(*element);
  // Bounds the count before a caller sizes a vector: 0xffffffff Compound elements need at least
  // that many bytes, one end tag each, and are refused with the end-of-data text.
  if (static_cast<std::uint64_t>(*count) * min_payload_size(*element) > cursor.remaining()) {
    return end_of_data();
  }
  return NbtListHeader{*element, *count};
}

// Checks one payload as `read_nbt_payload` reads it, with the same failures in the same order,
// but keeps nothing.
std::expected<void, std::string> skip_payload(NbtCursor& cursor, std::uint8_t tag, int depth) {
  auto skip = [&](std::size_t n) -> std::expected<void, std::string> {
    if (auto bytes = cursor.take(n); !bytes) return std::unexpected(bytes.error());
    return {};
  };
  auto skip_array = [&](std::size_t size) -> std::expected<void, std::string> {
    auto count = read_count(cursor, size);
    if (!count) return std::unexpected(count.error());
    return skip(*count * size);
  };
  switch (tag) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
      // Fixed widths: Byte 1, Short 2, Long and Double 8, Int and Float 4.
      return skip(tag == 1 ? 1 : tag == 2 ? 2 : tag == 4 || tag == 6 ? 8 : 4);
    case 7:
      return skip_array(1);
    case 8:
      return check_string(cursor);
    case 9: {
      // The list sits one level below its container, as read_into counts it.
      auto header = list_header(cursor, depth + 1);
      if (!header) return std::unexpected(std::move(header.error()));
      for (std::uint32_t i = 0; i < header->count; ++i) {
        if (auto ok = skip_payload(cursor, header->element, depth + 1); !ok) return ok;
      }
      return {};
    }
    case 10:
      // The same depth read_into gives a compound, so the tree and skip readers refuse the same
      // documents.
      if (auto ok = check_depth(depth + 1); !ok) return ok;
      for (;;) {
        auto entry = cursor.u8();
        if (!entry) return std::unexpected(entry.error());
        // An entry tag of 0 ends the compound; otherwise the name is checked before the payload,
        // in the tree reader's order.
        if (*entry == 0) return {};
        if (auto ok = check_string(cursor); !ok) return ok;
        if (auto ok = skip_payload(cursor, *entry, depth + 1); !ok) return ok;
      }
    case 11:
      return skip_array(4);
    case 12:
      return skip_array(8);
    default:
      return unknown_tag(tag);
  }
}

std::expected<void, std::string> read_into(NbtCursor& cursor, std::uint8_t tag, int depth,
                                           NbtValue& out);

// The body of a compound into `out`; entries are read in place, so no value is moved on its way
// into the tree.
std::expected<void, std::string> read_compound_into(NbtCursor& cursor, int depth,
                                                    NbtCompound& out) {
  if (auto ok = check_depth(depth); !ok) return ok;
  out.reserve(4);  // most compounds of a chunk hold a few entries
  for (;;) {
    auto tag = cursor.u8();
    if (!tag) return std::unexpected(tag.error());
    if (*tag == 0) return {};
    auto name = read_nbt_string(cursor);
    if (!name) return std::unexpected(std::move(name.error()));
    // The entry is appended first and its value read into it, so a nested compound builds in its
    // final place; on failure the partly filled compound is discarded by the caller.
    out.push_back(NbtEntry{std::move(*name), NbtValue{}});
    if (auto ok = read_into(cursor, *tag, depth, out.back().value); !ok) return ok;
  }
}

std::expected<void, std::string> read_list_into(NbtCursor& cursor, int depth, NbtList& out) {
  auto header = list_header(cursor, depth);
  if (!header) return std::unexpected(std::move(header.error()));
  // Sizing up front is bounded because list_header already weighed the count against the bytes
  // left; each element is then read in place.
  out.resize(header->count);
  for (NbtValue& value : out) {
    if (auto ok = read_into(cursor, header->element, depth, value); !ok) return ok;
  }
  return {};
}

// `depth` is that of the container holding the value; a List or Compound payload adds one, so a
// compound entry of the root (depth 1) is read at depth 2.
std::expected<void, std::string> read_into(NbtCursor& cursor, std::uint8_t tag, int depth,
                                           NbtValue& out) {
  // A number held as `T`, from the bits of its big-endian field.
  auto number = [&](auto field, auto as_t) -> std::expected<void, std::string> {
    if (!field) return std::unexpected(std::move(field.error()));
    out.data = as_t(*field);
    return {};
  };
  auto store = [&](auto result) -> std::expected<void, std::string> {
    if (!result) return std::unexpected(std::move(result.error()));
    out.data = std::move(*result);
    return {};
  };
  switch (tag) {
    case 1:
      // The unsigned field's bits are taken as two's complement: byte 0xFE becomes -2.
      return number(cursor.u8(), [](std::uint8_t v) { return static_cast<std::int8_t>(v); });
    case 2:
      return number(cursor.u16(), [](std::uint16_t v) { return static_cast<std::int16_t>(v); });
    case 3:
      return number(cursor.u32(), [](std::uint32_t v) { return static_cast<std::int32_t>(v); });
    case 4:
      return number(cursor.u64(), [](std::uint64_t v) { return static_cast<std::int64_t>(v); });
    case 5:
      // The 32 bits are reinterpreted, not converted: 0x3FC00000 becomes 1.5f.
      return number(cursor.u32(), [](std::uint32_t v) { return std::bit_cast<float>(v); });
    case 6:
      return number(cursor.u64(), [](std::uint64_t v) { return std::bit_cast<double>(v); });
    case 7: {
      auto count = read_count(cursor, 1);
      if (!count) return std::unexpected(count.error());
      std::string_view bytes = *cursor.take(*count);
      out.data = NbtByteArray(bytes.begin(), bytes.end());
      return {};
    }
    case 8: {
      auto text = read_nbt_string(cursor);
      if (!text) return std::unexpected(std::move(text.error()));
      out.data = std::move(*text);
      return {};
    }
    case 9:
      return read_list_into(cursor, depth + 1, out.data.emplace<NbtList>());
    case 10:
      return read_compound_into(cursor, depth + 1, out.data.emplace<NbtCompound>());
    case 11:
      return store(read_number_array<std::int32_t>(cursor));
    case 12:
      return store(read_number_array<std::int64_t>(cursor));
    default:
      return unknown_tag(tag);
  }
}

}  // namespace

std::expected<std::uint8_t, std::string> NbtCursor::u8() {
  if (remaining() < 1) return end_of_data();
  return static_cast<std::uint8_t>(bytes_[position_++]);
}

std::expected<std::uint16_t, std::string> NbtCursor::u16() { return big_endian<std::uint16_t>(); }
std::expected<std::uint32_t, std::string> NbtCursor::u32() { return big_endian<std::uint32_t>(); }
std::expected<std::uint64_t, std::string> NbtCursor::u64() { return big_endian<std::uint64_t>(); }

template <class T>
std::expected<T, std::string> NbtCursor::big_endian() {
  auto bytes = take(sizeof(T));
  if (!bytes) return std::unexpected(bytes.error());
  T v = 0;
  // Each byte shifts in at the bottom, so the first byte ends highest: 01 2C gives 0x012C = 300.
  // The cast back to T is needed because narrow types promote to int.
  for (char c : *bytes) v = static_cast<T>(v << 8 | static_cast<std::uint8_t>(c));
  return v;
}

// The view refers to the caller's bytes and is valid only while they are.
std::expected<std::string_view, std::string> NbtCursor::take(std::size_t n) {
  if (remaining() < n) return end_of_data();
  std::string_view out = bytes_.substr(position_, n);
  position_ += n;
  return out;
}

std::expected<NbtRoot, std::string> read_nbt_root(std::string_view bytes, NbtStrings strings) {
  NbtCursor cursor(bytes, strings);
  auto tag = cursor.u8();
  if (!tag) return std::unexpected(tag.error());
  // Only a Compound may be the root; its name precedes the body, which is read at depth 1.
  if (*tag != static_cast<std::uint8_t>(NbtTag::Compound)) {
    return std::unexpected(fmt::format("expected root compound tag, found tag id {}", *tag));
  }
  auto name = read_nbt_string(cursor);
  if (!name) return std::unexpected(name.error());
  auto compound = read_nbt_compound(cursor, 1);
  if (!compound) return std::unexpected(compound.error());
  return NbtRoot{std::move(*name), NbtValue{std::move(*compound)}};
}

// Wraps the in-place reader for callers that want a fresh compound; a failed read returns only the
// error.
std::expected<NbtCompound, std::string> read_nbt_compound(NbtCursor& cursor, int depth) {
  NbtCompound compound;
  if (auto ok = read_compound_into(cursor, depth, compound); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  return compound;
}

std::expected<NbtValue, std::string> read_nbt_payload(NbtCursor& cursor, std::uint8_t tag,
                                                      int depth) {
  NbtValue value;
  if (auto ok = read_into(cursor, tag, depth, value); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  return value;
}

std::expected<std::string_view, std::string> read_nbt_string_view(NbtCursor& cursor) {
  return read_string_view(cursor);
}

std::expected<void, std::string> skip_nbt_payload(NbtCursor& cursor, std::uint8_t tag, int depth) {
  return skip_payload(cursor, tag, depth);
}

std::expected<void, std::string> check_nbt_depth(int depth) { return check_depth(depth); }

std::expected<NbtListHeader, std::string> read_nbt_list_header(NbtCursor& cursor, int depth) {
  return list_header(cursor, depth);
}

std::expected<std::vector<std::uint64_t>, std::string> read_nbt_words(NbtCursor& cursor,
                                                                      std::uint8_t tag) {
  // A LongArray goes through the array reader as unsigned words; every other tag is read as a
  // ByteArray.
  if (tag == static_cast<std::uint8_t>(NbtTag::LongArray)) {
    return read_number_array<std::uint64_t>(cursor);
  }
  auto count = read_count(cursor, 1);
  if (!count) return std::unexpected(count.error());
  std::string_view bytes = *cursor.take(*count);
  // Whole groups of eight only: 17 bytes give 2 words, and the 17th byte is consumed but dropped,
  // as read_packed_longs drops it.
  std::vector<std::uint64_t> words(bytes.size() / 8);
  if (!words.empty()) std::memcpy(words.data(), bytes.data(), words.size() * 8);
  // Swapped so each group reads big-endian, as read_packed_longs assembles it: bytes 00 00 00 00
  // 00 00 00 01 become 1.
  if constexpr (std::endian::native == std::endian::little) {
    for (std::uint64_t& word : words) word = std::byteswap(word);
  }
  return words;
}

std::expected<std::string, std::string> read_nbt_string(NbtCursor& cursor) {
  auto length = cursor.u16();
  if (!length) return std::unexpected(length.error());
  auto bytes = cursor.take(*length);
  if (!bytes) return std::unexpected(bytes.error());
  if (is_ascii(*bytes)) return std::string(*bytes);
  if (auto fault = shared::find_utf8_fault(*bytes)) {
    // The game's form is tried only when strict checking fails and the cursor asks for Java
    // strings; if that conversion fails too, the strict fault's text is reported.
    if (cursor.strings() == NbtStrings::Java) {
      if (auto text = shared::java_utf8_to_utf8(*bytes)) return std::move(*text);
    }
    return std::unexpected("invalid string in NBT: " + fault->text());
  }
  return std::string(*bytes);
}

// A linear scan in entry order, so a repeated name resolves to its first entry; a value that is
// not a compound yields null.
const NbtValue* nbt_compound_get(const NbtValue& value, std::string_view name) {
  const auto* compound = std::get_if<NbtCompound>(&value.data);
  if (compound == nullptr) return nullptr;
  for (const NbtEntry& entry : *compound) {
    if (entry.name == name) return &entry.value;
  }
  return nullptr;
}

const NbtValue* nbt_compound_get(const NbtValue* value, std::string_view name) {
  return value == nullptr ? nullptr : nbt_compound_get(*value, name);
}

std::optional<std::int32_t> nbt_value_as_int(const NbtValue* value) {
  if (value == nullptr) return std::nullopt;
  return std::visit(
      [](const auto& v) -> std::optional<std::int32_t> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::int8_t> || std::is_same_v<T, std::int16_t> ||
                      std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t>) {
          // A Long is cut modulo 2^32 by the conversion: (1 << 32) + 5 becomes 5.
          return static_cast<std::int32_t>(v);
        } else {
          return std::nullopt;
        }
      },
      value->data);
}

const std::string* nbt_value_as_str(const NbtValue* value) {
  return value == nullptr ? nullptr : std::get_if<std::string>(&value->data);
}

const NbtList* nbt_value_as_list(const NbtValue* value) {
  return value == nullptr ? nullptr : std::get_if<NbtList>(&value->data);
}

const NbtByteArray* nbt_value_as_bytes(const NbtValue* value) {
  return value == nullptr ? nullptr : std::get_if<NbtByteArray>(&value->data);
}

std::vector<std::string> nbt_list_strings(const NbtList& list) {
  std::vector<std::string> out;
  for (const NbtValue& element : list) {
    if (const std::string* text = nbt_value_as_str(&element)) out.push_back(*text);
  }
  return out;
}

std::vector<std::uint64_t> read_packed_longs(const NbtValue* value) {
  if (value == nullptr) return {};
  // Each signed word converts to its unsigned bits: -1 becomes 0xFFFFFFFFFFFFFFFF.
  if (const auto* longs = std::get_if<NbtLongArray>(&value->data)) {
    return {longs->begin(), longs->end()};
  }
  std::vector<std::uint64_t> out;
  if (const NbtByteArray* bytes = nbt_value_as_bytes(value)) {
    out.reserve(bytes->size() / 8);
    // Assembles each group of eight big-endian; with 17 bytes, bytes 0-7 and 8-15 make two words
    // and byte 16 is ignored.
    for (std::size_t i = 0; i + 8 <= bytes->size(); i += 8) {
      std::uint64_t word = 0;
      for (std::size_t k = 0; k < 8; ++k) word = word << 8 | (*bytes)[i + k];
      out.push_back(word);
    }
  }
  return out;
}

}  // namespace brask::worldmap
