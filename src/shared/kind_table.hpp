#pragma once

// The one form in which an enumeration's kinds are tabled: each row names its kind, and the
// compiler checks the table (every kind has its row, once, in the enumeration's order), so a
// kind added, removed or moved cannot shift the names of the others.

#include <array>
#include <cstddef>
#include <string_view>

namespace brask::shared {

// The kinds of a tabled enumeration are numbered densely from 0 (from `kFirst`, where the
// numbers are fixed from elsewhere and start later) up to its last enumerator `kCount`, which
// names no kind: a kind added anywhere before it changes the count, and every table of the
// enumeration then misses a row.
template <class E>
constexpr std::size_t first_kind() {
  if constexpr (requires { E::kFirst; }) {
    return static_cast<std::size_t>(E::kFirst);
  } else {
    return 0;
  }
}

template <class E>
inline constexpr std::size_t kKindCount = static_cast<std::size_t>(E::kCount) - first_kind<E>();

// One row: its kind and what the table holds for it. An alias row (`EnumNames`' texts that are
// read but never written) stands beside its kind's own row.
template <class E, class Value>
struct KindRow {
  E kind{};
  Value value{};
  bool alias = false;
};

// What is wrong with a table, if anything.
enum class KindTableFault {
  None,
  RowOutOfOrder,  // a row stands before a row of an earlier kind
  KindMissing,    // a kind has no row (or only aliases)
  KindTwice,      // a kind has two rows that are not aliases
  NotAKind,       // a row names `kCount` or a number outside the enumeration
  TextTwice,      // two rows carry the same text (name)
};

// The text of a row's value that must differ from row to row; a value type with a name
// declares its own overload beside it.
constexpr std::string_view kind_row_text(std::string_view text) { return text; }

template <class E, class Value, std::size_t N>
constexpr KindTableFault kind_table_fault(const std::array<KindRow<E, Value>, N>& rows) {
  std::array<bool, kKindCount<E>> written{};
  for (std::size_t i = 0; i < N; ++i) {
    const auto number = static_cast<std::size_t>(rows[i].kind);
    if (number < first_kind<E>() || number - first_kind<E>() >= kKindCount<E>) {
      return KindTableFault::NotAKind;
    }
    if (i > 0 && rows[i].kind < rows[i - 1].kind) return KindTableFault::RowOutOfOrder;
    for (std::size_t j = 0; j < i; ++j) {
      if (kind_row_text(rows[j].value) == kind_row_text(rows[i].value)) {
        return KindTableFault::TextTwice;
      }
    }
    if (rows[i].alias) continue;
    if (written[number - first_kind<E>()]) return KindTableFault::KindTwice;
    written[number - first_kind<E>()] = true;
  }
  for (bool has_row : written) {
    if (!has_row) return KindTableFault::KindMissing;
  }
  return KindTableFault::None;
}

template <class E, class Value, std::size_t N>
constexpr KindTableFault kind_table_fault(const KindRow<E, Value> (&rows)[N]) {
  return kind_table_fault(std::to_array(rows));
}

template <class E, class Value, std::size_t N>
constexpr bool valid_kind_table(const KindRow<E, Value> (&rows)[N]) {
  return kind_table_fault(rows) == KindTableFault::None;
}

// Called only while a table is checked as the program is compiled: the call cannot be
// evaluated there, so the build fails with the name of the fault in the compiler's message.
namespace kind_table_faults {
inline void a_row_stands_before_a_row_of_an_earlier_kind() {}
inline void a_kind_of_the_enumeration_has_no_row() {}
inline void a_kind_has_two_rows_that_are_not_aliases() {}
inline void a_row_names_no_kind_of_the_enumeration() {}
inline void two_rows_carry_the_same_text() {}
}  // namespace kind_table_faults

// A checked table: built only at compile time, looked up by kind in constant time.
template <class E, class Value, std::size_t N>
class KindTable {
 public:
  using Row = KindRow<E, Value>;

  consteval explicit KindTable(const std::array<Row, N>& rows) : rows_(rows) {
    namespace faults = kind_table_faults;
    switch (kind_table_fault(rows)) {
      case KindTableFault::None:
        break;
      case KindTableFault::RowOutOfOrder:
        faults::a_row_stands_before_a_row_of_an_earlier_kind();
        break;
      case KindTableFault::KindMissing:
        faults::a_kind_of_the_enumeration_has_no_row();
        break;
      case KindTableFault::KindTwice:
        faults::a_kind_has_two_rows_that_are_not_aliases();
        break;
      case KindTableFault::NotAKind:
        faults::a_row_names_no_kind_of_the_enumeration();
        break;
      case KindTableFault::TextTwice:
        faults::two_rows_carry_the_same_text();
        break;
    }
    for (std::size_t i = 0; i < N; ++i) {
      if (!rows[i].alias) row_of_[static_cast<std::size_t>(rows[i].kind) - first_kind<E>()] = i;
    }
  }

  // The kind's row; the first row for a number that names no kind (a value cast from outside).
  constexpr const Row& row(E kind) const {
    const auto number = static_cast<std::size_t>(kind) - first_kind<E>();
    return number < kKindCount<E> ? rows_[row_of_[number]] : rows_[0];
  }
  constexpr const Value& operator[](E kind) const { return row(kind).value; }

  constexpr const std::array<Row, N>& rows() const { return rows_; }

 private:
  std::array<Row, N> rows_;
  std::array<std::size_t, kKindCount<E>> row_of_{};
};

// A table written in place: `kind_table<Kind, Value>({{Kind::A, a}, {Kind::B, b}})`.
template <class E, class Value, std::size_t N>
consteval KindTable<E, Value, N> kind_table(const KindRow<E, Value> (&rows)[N]) {
  return KindTable<E, Value, N>(std::to_array(rows));
}

}  // namespace brask::shared
