/*
 * Checks tables that map each kind of an enumeration to a text or error variant. Validity is
 * proved at compile time with `static_assert` on `valid_kind_table` and `kind_table_fault`, one
 * table for each fault, and the valid tables then feed `enum_names`, whose lookups and parsing the
 * two runtime tests cover. Tables follow the enumeration's order with one primary row per kind;
 * alias rows (third field true) sit next to their kind's primary row. Lookups of a text use the
 * primary row, parsing accepts the text of every row, and a refusal lists all texts in table
 * order.
 */
#include "shared/kind_table.hpp"

#include <gtest/gtest.h>

#include "shared/enum_names.hpp"
#include "shared/error_record.hpp"

namespace brask::shared {
namespace {

enum class Signal { Red, Amber, Green, kCount };
// Numbered from elsewhere, starting at 1.
enum class Grade { Low = 1, Mid = 2, High = 3, kCount, kFirst = Low };
enum class Answer { Yes, No, kCount };
enum class Only { One, kCount };

using SignalRow = KindRow<Signal, std::string_view>;

// Every way a table can go wrong is refused before the program runs: these tables would not
// compile as `kind_table(...)`, `enum_names(...)` or `error_variants(...)`.
constexpr SignalRow kInOrder[] = {
    {Signal::Red, "red"}, {Signal::Amber, "amber"}, {Signal::Green, "green"}};
static_assert(valid_kind_table(kInOrder));

constexpr SignalRow kSwapped[] = {
    {Signal::Red, "red"}, {Signal::Green, "green"}, {Signal::Amber, "amber"}};
// Every kind is present exactly once, so only their order is wrong.
static_assert(kind_table_fault(kSwapped) == KindTableFault::RowOutOfOrder);

constexpr SignalRow kMissing[] = {{Signal::Red, "red"}, {Signal::Green, "green"}};
// Red then Green is still ascending; the gap where Amber belongs is what gets reported.
static_assert(kind_table_fault(kMissing) == KindTableFault::KindMissing);

// A kind added at the end of the enumeration, its row forgotten.
constexpr SignalRow kMissingLast[] = {{Signal::Red, "red"}, {Signal::Amber, "amber"}};
// The rows hold no gap, yet the fault is still KindMissing: the end of the range counts too.
static_assert(kind_table_fault(kMissingLast) == KindTableFault::KindMissing);

constexpr SignalRow kTwice[] = {{Signal::Red, "red"},
                                {Signal::Amber, "amber"},
                                {Signal::Amber, "orange"},
                                {Signal::Green, "green"}};
// Two adjacent primary rows for Amber, even with different texts, are a duplicate kind and not a
// disorder.
static_assert(kind_table_fault(kTwice) == KindTableFault::KindTwice);

constexpr SignalRow kTwiceApart[] = {{Signal::Red, "red"},
                                     {Signal::Amber, "amber"},
                                     {Signal::Green, "green"},
                                     {Signal::Red, "crimson"}};
// Red coming back after Green is refused; only the refusal is asserted, not which fault it
// reports.
static_assert(!valid_kind_table(kTwiceApart));

constexpr SignalRow kSentinel[] = {{Signal::Red, "red"},
                                   {Signal::Amber, "amber"},
                                   {Signal::Green, "green"},
                                   {Signal::kCount, "count"}};
// `kCount` marks the end of the range and takes no row.
static_assert(kind_table_fault(kSentinel) == KindTableFault::NotAKind);

constexpr SignalRow kSameText[] = {
    {Signal::Red, "red"}, {Signal::Amber, "red"}, {Signal::Green, "green"}};
// Distinct kinds may not share a text, since parsing maps a text back to a single kind.
static_assert(kind_table_fault(kSameText) == KindTableFault::TextTwice);

// Aliases stand beside their kind's own row, and never stand in for it.
constexpr SignalRow kAliases[] = {{Signal::Red, "Red", true},
                                  {Signal::Red, "red"},
                                  {Signal::Amber, "amber"},
                                  {Signal::Green, "green"},
                                  {Signal::Green, "Green", true}};
// An alias may stand either before or after its kind's primary row.
static_assert(valid_kind_table(kAliases));

constexpr SignalRow kOnlyAlias[] = {
    {Signal::Red, "red"}, {Signal::Amber, "amber", true}, {Signal::Green, "green"}};
// An alias row does not count as the kind's own row, so Amber is missing.
static_assert(kind_table_fault(kOnlyAlias) == KindTableFault::KindMissing);

constexpr SignalRow kAliasAway[] = {{Signal::Red, "red"},
                                    {Signal::Amber, "amber"},
                                    {Signal::Green, "green"},
                                    {Signal::Red, "Red", true}};
// An alias placed away from its kind's rows is out of order, even though it is not a primary row.
static_assert(kind_table_fault(kAliasAway) == KindTableFault::RowOutOfOrder);

// An enumeration numbered from `kFirst`: no row for 0, and none for a number below the first.
constexpr KindRow<Grade, std::string_view> kGrades[] = {
    {Grade::Low, "low"}, {Grade::Mid, "mid"}, {Grade::High, "high"}};
static_assert(valid_kind_table(kGrades));
constexpr KindRow<Grade, std::string_view> kBelowFirst[] = {{static_cast<Grade>(0), "none"},
                                                            {Grade::Low, "low"},
                                                            {Grade::Mid, "mid"},
                                                            {Grade::High, "high"}};
// Zero lies below `kFirst`, so it names no kind even though the underlying type can hold it.
static_assert(kind_table_fault(kBelowFirst) == KindTableFault::NotAKind);

// Error variants are told apart by name, whatever their texts.
constexpr KindRow<Signal, ErrorVariant> kVariantNames[] = {
    {Signal::Red, {"Io", "", true}},
    {Signal::Amber, {"Io", "Stop", false}},
    {Signal::Green, {"Green", "", true}},
};
// Red and Amber both carry "Io" in the first field; their other fields differ, yet the two count
// as the same text.
static_assert(kind_table_fault(kVariantNames) == KindTableFault::TextTwice);

constexpr auto kSignals = enum_names<Signal>(kAliases);
constexpr auto kGradeNames = enum_names<Grade>(kGrades);

TEST(KindTable, LooksUpEachKindsWrittenRow) {
  static_assert(kSignals.text(Signal::Red) == "red");
  static_assert(kSignals.text(Signal::Green) == "green");
  static_assert(kGradeNames.text(Grade::Low) == "low");
  static_assert(kGradeNames.text(Grade::High) == "high");
  // A number cast from outside that names no kind reads as the first row.
  EXPECT_EQ(kSignals.text(Signal::kCount), "Red");
  EXPECT_EQ(kGradeNames.text(static_cast<Grade>(0)), "low");
  // A number below `kFirst` and one past `kCount` both read as "low", the first row of `kGrades`.
  EXPECT_EQ(kGradeNames.text(static_cast<Grade>(9)), "low");
}

TEST(EnumNames, ParsesEveryTextAndRefusesOthersListingThemInTableOrder) {
  // Parsing accepts an alias text as well as the primary one.
  EXPECT_EQ(kSignals.parse("Red"), Signal::Red);
  EXPECT_EQ(kSignals.parse("red"), Signal::Red);
  EXPECT_EQ(kSignals.parse("Green"), Signal::Green);

  constexpr auto kAnswers = enum_names<Answer>({{Answer::Yes, "yes"}, {Answer::No, "no"}});
  constexpr auto kOnly = enum_names<Only>({{Only::One, "one"}});
  // The wording of a refusal depends on how many texts there are: three or more read "expected one
  // of", two read "`a` or `b`", and one reads just "expected `one`".
  struct Case {
    std::string refusal;
    std::string expected;
  } cases[] = {
      {kSignals.parse("RED").error(),
       "unknown variant `RED`, expected one of `Red`, `red`, `amber`, `green`, `Green`"},
      {enum_names<Signal>({{Signal::Red, "red"}, {Signal::Amber, "amber"}, {Signal::Green, "g"}})
           .parse("")
           .error(),
       "unknown variant ``, expected one of `red`, `amber`, `g`"},
      {kAnswers.parse("x").error(), "unknown variant `x`, expected `yes` or `no`"},
      {kOnly.parse("two").error(), "unknown variant `two`, expected `one`"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.refusal, c.expected);
}

}  // namespace
}  // namespace brask::shared
