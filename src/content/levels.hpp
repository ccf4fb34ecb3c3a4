#pragma once

// The worlds of an instance as the interface lists them: each world folder of "saves" with the
// whole root compound of its level.dat, turned into JSON. Arrays of numbers become an object
// holding their bytes under one marker key per kind, which the interface knows.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string_view>

#include "content/content_error.hpp"
#include "shared/json.hpp"
#include "worldmap/nbt.hpp"

namespace brask::content {

// The keys of the objects standing for a Byte Array, Int Array and Long Array. The interface
// reads the spawn position (Data.spawn.pos, an Int Array) under the int array's key.
inline constexpr std::string_view kNbtByteArrayKey = "__brask_byte_array";
inline constexpr std::string_view kNbtIntArrayKey = "__brask_int_array";
inline constexpr std::string_view kNbtLongArrayKey = "__brask_long_array";

// level.dat is a few kilobytes; a file inflating beyond this is no world's.
inline constexpr std::size_t kLevelDatInflatedCap = 16 << 20;

// One value as JSON: integers with their sign, floating-point numbers in their shortest form
// (null when not finite), lists as arrays, compounds as objects (of repeated names the first),
// and the number arrays as {marker: [bytes, most significant first]}.
Json nbt_to_json(const worldmap::NbtValue& value);

// The root compound of a gzip-compressed level.dat as JSON. `Io` when the file cannot be read,
// `NBTParse` when it is not gzip, inflates past the cap or is no NBT document.
std::expected<Json, ContentError> read_level_dat(const std::filesystem::path& file);

// Folder name -> level.dat of every world folder of `saves` (links to folders count) whose
// level.dat reads; other entries are left out without a word. `Io` when `saves` cannot be
// listed.
std::expected<Json, ContentError> list_levels(const std::filesystem::path& saves);

}  // namespace brask::content
