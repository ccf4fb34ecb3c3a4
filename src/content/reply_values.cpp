/*
 * Reads members of an unmapped JSON reply defensively: `member` does the object and key check that
 * every typed reader builds on, and each reader gives nullopt or an empty list instead of failing
 * when the kind is wrong.
 */
#include "content/reply_values.hpp"

#include <limits>

namespace brask::content {

const SortedJson* member(const SortedJson& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

std::optional<std::string> text_member(const SortedJson& value, std::string_view key) {
  const SortedJson* found = member(value, key);
  if (!found || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::vector<std::string> text_list(const SortedJson& value, std::string_view key) {
  std::vector<std::string> out;
  const SortedJson* found = member(value, key);
  // A missing member or a non-array gives an empty list, the same as an empty array.
  if (!found || !found->is_array()) return out;
  for (const auto& item : *found) {
    if (item.is_string()) out.push_back(item.get<std::string>());
  }
  return out;
}

std::optional<std::int64_t> int64_member(const SortedJson& value, std::string_view key) {
  const SortedJson* found = member(value, key);
  if (!found) return std::nullopt;
  // Unsigned values are range-checked first: one above the signed maximum, such as 2^63, gives
  // nullopt instead of wrapping to a negative number.
  if (found->is_number_unsigned()) {
    auto n = found->get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (found->is_number_integer()) return found->get<std::int64_t>();
  // Floating-point, text and other kinds give nullopt.
  return std::nullopt;
}

}  // namespace brask::content
