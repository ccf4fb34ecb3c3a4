#pragma once

// Picking values out of a catalogue's reply, which is handed on unmapped: a value of the wrong
// kind counts as absent, and in lists, elements that are not texts are skipped.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/json.hpp"

namespace brask::content {

// The member `key` of an object; null when `value` is no object or has no such member.
const SortedJson* member(const SortedJson& value, std::string_view key);

std::optional<std::string> text_member(const SortedJson& value, std::string_view key);

// The texts of the array member `key`.
std::vector<std::string> text_list(const SortedJson& value, std::string_view key);

// An integer member that fits a signed 64-bit value.
std::optional<std::int64_t> int64_member(const SortedJson& value, std::string_view key);

}  // namespace brask::content
