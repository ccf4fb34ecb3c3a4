#pragma once

// The game's binary tag format as the world map reads it: chunk payloads and level.dat, after
// decompression. A document is read whole into a tree of `NbtValue`s; callers then look values
// up with the small functions at the end of this file, which answer none where the kind does
// not match, so a chunk of an unexpected shape reads as missing data rather than failing.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brask::worldmap {

// The tag id that announces a payload in the input.
enum class NbtTag : std::uint8_t {
  End = 0,
  Byte = 1,
  Short = 2,
  Int = 3,
  Long = 4,
  Float = 5,
  Double = 6,
  ByteArray = 7,
  String = 8,
  List = 9,
  Compound = 10,
  IntArray = 11,
  LongArray = 12,
};

struct NbtValue;
struct NbtEntry;
using NbtByteArray = std::vector<std::uint8_t>;
// A list keeps only its elements; the declared element tag is not kept.
using NbtList = std::vector<NbtValue>;
// Entries in input order; a repeated name stays, and lookups see the first.
using NbtCompound = std::vector<NbtEntry>;
using NbtIntArray = std::vector<std::int32_t>;
using NbtLongArray = std::vector<std::int64_t>;

struct NbtValue {
  // Alternatives in tag id order: alternative i holds tag id i + 1.
  using Data =
      std::variant<std::int8_t, std::int16_t, std::int32_t, std::int64_t, float, double,
                   NbtByteArray, std::string, NbtList, NbtCompound, NbtIntArray, NbtLongArray>;
  Data data;

  NbtTag tag() const { return static_cast<NbtTag>(data.index() + 1); }
};

struct NbtEntry {
  std::string name;
  NbtValue value;
};

// A whole document: the root's name (often empty) and the root compound.
struct NbtRoot {
  std::string name;
  NbtValue compound;  // always a Compound
};

// Lists and compounds nested deeper than this are refused, so that a hostile document can
// neither exhaust the reader's stack nor that of the tree's destruction.
inline constexpr int kMaxNbtDepth = 512;

// How String payloads are read: as strict UTF-8, or also in the game's own modified UTF-8 (NUL
// as C0 80, characters beyond U+FFFF as two encoded surrogates), turned into standard UTF-8. A
// world's name with such a character is written in the game's form.
enum class NbtStrings { Utf8, Java };

// A read position over bytes held by the caller. Every read checks the bytes left first and
// fails with "unexpected end of NBT data" when they are too few.
class NbtCursor {
 public:
  explicit NbtCursor(std::string_view bytes, NbtStrings strings = NbtStrings::Utf8)
      : bytes_(bytes), strings_(strings) {}

  std::expected<std::uint8_t, std::string> u8();
  std::expected<std::uint16_t, std::string> u16();
  std::expected<std::uint32_t, std::string> u32();
  std::expected<std::uint64_t, std::string> u64();
  std::expected<std::string_view, std::string> take(std::size_t n);

  std::size_t remaining() const { return bytes_.size() - position_; }
  std::size_t position() const { return position_; }
  NbtStrings strings() const { return strings_; }

 private:
  template <class T>
  std::expected<T, std::string> big_endian();

  std::string_view bytes_;
  std::size_t position_ = 0;
  NbtStrings strings_ = NbtStrings::Utf8;
};

// Reads a document: the tag byte 10, the root's name and the compound's body. Bytes after the
// root's end tag are ignored. The error is the reader's text (see the .cpp for the list).
std::expected<NbtRoot, std::string> read_nbt_root(std::string_view bytes,
                                                  NbtStrings strings = NbtStrings::Utf8);

// The body of a compound, up to and including its end tag. `depth` is the nesting of the
// compound itself (the root's is 1).
std::expected<NbtCompound, std::string> read_nbt_compound(NbtCursor& cursor, int depth = 1);

// One payload of kind `tag` (an id outside 1-12 fails); `depth` is that of the container
// holding it.
std::expected<NbtValue, std::string> read_nbt_payload(NbtCursor& cursor, std::uint8_t tag,
                                                      int depth = 1);

// A 16-bit length and that many bytes of UTF-8 (of the cursor's kind).
std::expected<std::string, std::string> read_nbt_string(NbtCursor& cursor);

// Pieces for readers that walk a document without building its tree (the chunk reader). Each
// checks exactly what the tree reader checks, with the same texts.
// A string, as a view of the cursor's bytes.
std::expected<std::string_view, std::string> read_nbt_string_view(NbtCursor& cursor);
// Checks one payload held by a container of depth `depth`, keeping nothing.
std::expected<void, std::string> skip_nbt_payload(NbtCursor& cursor, std::uint8_t tag, int depth);
// The nesting check of a list or compound of depth `depth`.
std::expected<void, std::string> check_nbt_depth(int depth);
// The element tag and count of a list of depth `depth`, checked against the bytes left; the
// elements follow.
struct NbtListHeader {
  std::uint8_t element = 0;
  std::uint32_t count = 0;
};
std::expected<NbtListHeader, std::string> read_nbt_list_header(NbtCursor& cursor, int depth);
// A LongArray (tag 12) or ByteArray (tag 7) payload as `read_packed_longs` gives its value.
std::expected<std::vector<std::uint64_t>, std::string> read_nbt_words(NbtCursor& cursor,
                                                                      std::uint8_t tag);

// The value of the first entry named `name` if `value` is a Compound; else none.
const NbtValue* nbt_compound_get(const NbtValue& value, std::string_view name);
const NbtValue* nbt_compound_get(const NbtValue* value, std::string_view name);

// Byte and Short sign-extended, Int as is, Long cut to its low 32 bits; none for other kinds.
std::optional<std::int32_t> nbt_value_as_int(const NbtValue* value);
const std::string* nbt_value_as_str(const NbtValue* value);
const NbtList* nbt_value_as_list(const NbtValue* value);
const NbtByteArray* nbt_value_as_bytes(const NbtValue* value);

// The texts of the String elements, in order; other elements are skipped.
std::vector<std::string> nbt_list_strings(const NbtList& list);

// Packed 64-bit words: a LongArray's words, or a ByteArray's bytes taken eight at a time as
// big-endian words (a trailing group of fewer than eight is dropped); empty for none and for
// every other kind.
std::vector<std::uint64_t> read_packed_longs(const NbtValue* value);

}  // namespace brask::worldmap
