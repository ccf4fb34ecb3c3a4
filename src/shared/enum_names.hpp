#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "shared/kind_table.hpp"

namespace brask::shared {

// The texts of an enumeration, declared once as a checked table (`kind_table.hpp`):
//   constexpr auto kGcTypes = shared::enum_names<GcType>({{GcType::Serial, "Serial"}, ...});
// A row marked alias (`{Kind::A, "a", true}`) is read but never written. `text` writes a value,
// `parse` reads any of its texts with the record reader's refusal ("unknown variant `x`,
// expected one of `A`, `B`, `C`"; "`A` or `B`" for two, "`A`" for one), listing the texts in
// table order.
template <class E, std::size_t N>
class EnumNames : public KindTable<E, std::string_view, N> {
 public:
  using Row = KindRow<E, std::string_view>;

  consteval explicit EnumNames(const std::array<Row, N>& rows)
      : KindTable<E, std::string_view, N>(rows) {}

  // The value's written text; the first row's for a number that names no kind.
  constexpr std::string_view text(E value) const { return (*this)[value]; }

  constexpr std::optional<E> find(std::string_view text) const {
    for (const auto& row : this->rows()) {
      if (row.value == text) return row.kind;
    }
    return std::nullopt;
  }

  std::expected<E, std::string> parse(std::string_view text) const {
    if (auto found = find(text)) return *found;
    const auto& rows = this->rows();
    std::string expected;
    if constexpr (N == 2) {
      expected = "`" + std::string(rows[0].value) + "` or `" + std::string(rows[1].value) + "`";
    } else {
      if constexpr (N > 1) expected = "one of ";
      for (std::size_t i = 0; i < N; ++i) {
        if (i > 0) expected += ", ";
        expected += "`" + std::string(rows[i].value) + "`";
      }
    }
    return std::unexpected("unknown variant `" + std::string(text) + "`, expected " + expected);
  }
};

template <class E, std::size_t N>
consteval EnumNames<E, N> enum_names(const KindRow<E, std::string_view> (&rows)[N]) {
  return EnumNames<E, N>(std::to_array(rows));
}

}  // namespace brask::shared
