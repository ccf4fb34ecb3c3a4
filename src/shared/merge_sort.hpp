#pragma once

// A stable sort that stays in bounds whatever its comparison answers. std::sort and
// std::stable_sort require a strict weak order and are undefined for any other; some orders of
// the launcher are not one (the game version order places snapshots among releases by an
// estimate, which can compare in a cycle). Here every index is bounded by the loops themselves,
// so an inconsistent comparison only yields some permutation of the input.

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace brask::shared {

// Sorts `items` so that an element goes before another when `goes_before(element, other)`;
// elements for which neither goes before the other keep their order. Bottom-up merge sort:
// O(n log n) comparisons, one buffer of n elements.
template <class T, class GoesBefore>
void stable_merge_sort(std::vector<T>& items, GoesBefore goes_before) {
  const size_t n = items.size();
  if (n < 2) return;
  std::vector<T> buffer;
  buffer.reserve(n);
  for (size_t width = 1; width < n; width *= 2) {
    buffer.clear();
    for (size_t left = 0; left < n; left += 2 * width) {
      const size_t middle = std::min(left + width, n);
      const size_t right = std::min(left + 2 * width, n);
      size_t i = left, j = middle;
      while (i < middle && j < right) {
        // Only an element of the right run that goes strictly before the left one moves ahead of
        // it, so ties keep the left (earlier) element first.
        if (goes_before(items[j], items[i])) {
          buffer.push_back(std::move(items[j++]));
        } else {
          buffer.push_back(std::move(items[i++]));
        }
      }
      while (i < middle) buffer.push_back(std::move(items[i++]));
      while (j < right) buffer.push_back(std::move(items[j++]));
    }
    items.swap(buffer);
  }
}

}  // namespace brask::shared
