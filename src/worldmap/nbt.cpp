#include "worldmap/nbt.hpp"

#include <fmt/format.h>

#include <bit>

#include "shared/utf8.hpp"

// Error texts of the reader:
//   "unexpected end of NBT data"                    fewer bytes left than a read needs
//   "invalid string in NBT: <UTF-8 fault>"           a string that is not strict UTF-8
//   "unknown NBT tag id <id>"                        a payload id outside 1-12
//   "expected root compound tag, found tag id <id>"  a document not starting with 10
//   "NBT nested deeper than 512 levels"             see kMaxNbtDepth

namespace brask::worldmap {
namespace {

constexpr std::string_view kEndOfData = "unexpected end of NBT data";

std::unexpected<std::string> end_of_data() { return std::unexpected(std::string(kEndOfData)); }

std::unexpected<std::string> unknown_tag(std::uint8_t tag) {
  return std::unexpected(fmt::format("unknown NBT tag id {}", tag));
}

bool is_payload_tag(std::uint8_t tag) { return tag >= 1 && tag <= 12; }

// The fewest input bytes one payload of a kind takes; a declared count is checked against it
// before anything is reserved, so no count can make the reader allocate beyond its input.
std::size_t min_payload_size(std::uint8_t tag) {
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
  if (static_cast<std::uint64_t>(*count) * size > cursor.remaining()) return end_of_data();
  return count;
}

template <class T>
std::expected<std::vector<T>, std::string> read_number_array(NbtCursor& cursor) {
  auto count = read_count(cursor, sizeof(T));
  if (!count) return std::unexpected(count.error());
  std::vector<T> out;
  out.reserve(*count);
  for (std::uint32_t i = 0; i < *count; ++i) {
    if constexpr (sizeof(T) == 4) {
      out.push_back(static_cast<T>(*cursor.u32()));
    } else {
      out.push_back(static_cast<T>(*cursor.u64()));
    }
  }
  return out;
}

std::expected<NbtList, std::string> read_list(NbtCursor& cursor, int depth) {
  if (auto ok = check_depth(depth); !ok) return std::unexpected(ok.error());
  auto element = cursor.u8();
  if (!element) return std::unexpected(element.error());
  auto count = cursor.u32();
  if (!count) return std::unexpected(count.error());
  NbtList list;
  if (*count == 0) return list;
  if (!is_payload_tag(*element)) return unknown_tag(*element);
  if (static_cast<std::uint64_t>(*count) * min_payload_size(*element) > cursor.remaining()) {
    return end_of_data();
  }
  list.reserve(*count);
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto value = read_nbt_payload(cursor, *element, depth);
    if (!value) return std::unexpected(std::move(value.error()));
    list.push_back(std::move(*value));
  }
  return list;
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
  for (char c : *bytes) v = static_cast<T>(v << 8 | static_cast<std::uint8_t>(c));
  return v;
}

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
  if (*tag != static_cast<std::uint8_t>(NbtTag::Compound)) {
    return std::unexpected(fmt::format("expected root compound tag, found tag id {}", *tag));
  }
  auto name = read_nbt_string(cursor);
  if (!name) return std::unexpected(name.error());
  auto compound = read_nbt_compound(cursor, 1);
  if (!compound) return std::unexpected(compound.error());
  return NbtRoot{std::move(*name), NbtValue{std::move(*compound)}};
}

std::expected<NbtCompound, std::string> read_nbt_compound(NbtCursor& cursor, int depth) {
  if (auto ok = check_depth(depth); !ok) return std::unexpected(ok.error());
  NbtCompound compound;
  for (;;) {
    auto tag = cursor.u8();
    if (!tag) return std::unexpected(tag.error());
    if (*tag == 0) return compound;
    auto name = read_nbt_string(cursor);
    if (!name) return std::unexpected(name.error());
    auto value = read_nbt_payload(cursor, *tag, depth);
    if (!value) return std::unexpected(std::move(value.error()));
    compound.push_back(NbtEntry{std::move(*name), std::move(*value)});
  }
}

std::expected<NbtValue, std::string> read_nbt_payload(NbtCursor& cursor, std::uint8_t tag,
                                                      int depth) {
  auto wrap = [](auto result) -> std::expected<NbtValue, std::string> {
    if (!result) return std::unexpected(std::move(result.error()));
    return NbtValue{std::move(*result)};
  };
  // A number held as `T`, from the bits of its big-endian field.
  auto number = [](auto field, auto as_t) -> std::expected<NbtValue, std::string> {
    if (!field) return std::unexpected(std::move(field.error()));
    return NbtValue{as_t(*field)};
  };
  switch (tag) {
    case 1:
      return number(cursor.u8(), [](std::uint8_t v) { return static_cast<std::int8_t>(v); });
    case 2:
      return number(cursor.u16(), [](std::uint16_t v) { return static_cast<std::int16_t>(v); });
    case 3:
      return number(cursor.u32(), [](std::uint32_t v) { return static_cast<std::int32_t>(v); });
    case 4:
      return number(cursor.u64(), [](std::uint64_t v) { return static_cast<std::int64_t>(v); });
    case 5:
      return number(cursor.u32(), [](std::uint32_t v) { return std::bit_cast<float>(v); });
    case 6:
      return number(cursor.u64(), [](std::uint64_t v) { return std::bit_cast<double>(v); });
    case 7: {
      auto count = read_count(cursor, 1);
      if (!count) return std::unexpected(count.error());
      std::string_view bytes = *cursor.take(*count);
      return NbtValue{NbtByteArray(bytes.begin(), bytes.end())};
    }
    case 8:
      return wrap(read_nbt_string(cursor));
    case 9:
      return wrap(read_list(cursor, depth + 1));
    case 10:
      return wrap(read_nbt_compound(cursor, depth + 1));
    case 11:
      return wrap(read_number_array<std::int32_t>(cursor));
    case 12:
      return wrap(read_number_array<std::int64_t>(cursor));
    default:
      return unknown_tag(tag);
  }
}

std::expected<std::string, std::string> read_nbt_string(NbtCursor& cursor) {
  auto length = cursor.u16();
  if (!length) return std::unexpected(length.error());
  auto bytes = cursor.take(*length);
  if (!bytes) return std::unexpected(bytes.error());
  if (auto fault = shared::find_utf8_fault(*bytes)) {
    if (cursor.strings() == NbtStrings::Java) {
      if (auto text = shared::java_utf8_to_utf8(*bytes)) return std::move(*text);
    }
    return std::unexpected("invalid string in NBT: " + fault->text());
  }
  return std::string(*bytes);
}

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
  if (const auto* longs = std::get_if<NbtLongArray>(&value->data)) {
    return {longs->begin(), longs->end()};
  }
  std::vector<std::uint64_t> out;
  if (const NbtByteArray* bytes = nbt_value_as_bytes(value)) {
    out.reserve(bytes->size() / 8);
    for (std::size_t i = 0; i + 8 <= bytes->size(); i += 8) {
      std::uint64_t word = 0;
      for (std::size_t k = 0; k < 8; ++k) word = word << 8 | (*bytes)[i + k];
      out.push_back(word);
    }
  }
  return out;
}

}  // namespace brask::worldmap
