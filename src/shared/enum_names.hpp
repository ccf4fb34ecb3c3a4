#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace brask::shared {

// One text of an enumeration's value. An alias is read but never written.
template <class E>
struct EnumName {
  E value;
  std::string_view text;
  bool alias = false;
};

// The texts of an enumeration, declared once as a table:
//   constexpr EnumNames<GcType, 4> kGcTypes{{{{GcType::Serial, "Serial"}, ...}}};
// `text` writes a value, `parse` reads any of its texts with the record reader's refusal
// ("unknown variant `x`, expected one of `A`, `B`"), listing the texts in table order.
template <class E, size_t N>
struct EnumNames {
  std::array<EnumName<E>, N> names;

  // The value's written text; the first entry's for a value missing from the table.
  constexpr std::string_view text(E value) const {
    for (const auto& name : names) {
      if (name.value == value && !name.alias) return name.text;
    }
    return names[0].text;
  }

  constexpr std::optional<E> find(std::string_view text) const {
    for (const auto& name : names) {
      if (name.text == text) return name.value;
    }
    return std::nullopt;
  }

  std::expected<E, std::string> parse(std::string_view text) const {
    if (auto found = find(text)) return *found;
    std::string expected;
    for (size_t i = 0; i < N; ++i) {
      if (i > 0) expected += ", ";
      expected += "`" + std::string(names[i].text) + "`";
    }
    return std::unexpected("unknown variant `" + std::string(text) + "`, expected " +
                           (N == 1 ? "" : "one of ") + expected);
  }
};

}  // namespace brask::shared
