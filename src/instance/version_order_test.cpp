/*
 * Checks the version keys and their order: the parse of each shape and its edge cases, and one
 * strict chain of ids from newest to oldest. It also checks how snapshots land among releases,
 * including the cycle the order allows. Finally, shared::stable_merge_sort must keep every element
 * and stay in bounds even when the comparison is no order, and must sort stably when it is one.
 */
#include "instance/version_order.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "shared/merge_sort.hpp"

namespace brask::instance {
namespace {

TEST(VersionKey, ReadsTheThreeShapes) {
  using P = PreRelease;
  using K = PreReleaseKind;
  // Each text is paired with the key it must parse to. The OtherKey cases keep the full text, the
  // empty one included.
  struct Case {
    std::string text;
    GameVersionKey key;
  } cases[] = {
      {"24w14a", SnapshotKey{24, 14, "a"}},
      {"22w13oneblockatatime", SnapshotKey{22, 13, "oneblockatatime"}},
      {"24w14", SnapshotKey{24, 14, ""}},
      {"24w014a", SnapshotKey{24, 14, "a"}},
      {"24w1", OtherKey{"24w1"}},
      {"24W14a", OtherKey{"24W14a"}},
      {"24w300a", OtherKey{"24w300a"}},
      {"1.21-pre1", ReleaseKey{1, 21, 0, P{K::Pre, 1}}},
      {"1.20.5-rc1", ReleaseKey{1, 20, 5, P{K::Rc, 1}}},
      {"1.20.1-custom", ReleaseKey{1, 20, 1, std::nullopt}},
      {"1.20.1-pre", ReleaseKey{1, 20, 1, std::nullopt}},
      {"1.20.x", ReleaseKey{1, 20, 0, std::nullopt}},
      {"1.2.3.4", ReleaseKey{1, 2, 3, std::nullopt}},
      {"+1.+2", ReleaseKey{1, 2, 0, std::nullopt}},
      {"1.300", OtherKey{"1.300"}},
      {"1", OtherKey{"1"}},
      {"", OtherKey{""}},
      {"1.14 Pre-Release 1", OtherKey{"1.14 Pre-Release 1"}},
      {"b1.7.3", OtherKey{"b1.7.3"}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_version_key(c.text), c.key) << c.text;
}

// Newest first, each id strictly newer than the next.
TEST(VersionOrder, OneTableOfIdsFromNewestToOldest) {
  // Adjacent pairs are checked both ways. Pre-releases sit below rc, which sits below the release
  // (1.20.5-pre4 < 1.20.5-rc1 < 1.20.5). The last three are OtherKeys ordered by bytes, and "My
  // Pack" comes last since 'M' is below 'a' in ASCII.
  const std::vector<std::string> ids = {
      "25w02a",     "1.21.4",      "1.21",   "24w14a", "1.20.6",  "1.20.5",
      "1.20.5-rc1", "1.20.5-pre4", "1.20.4", "1.20.1", "23w31a",  "1.20",
      "1.8.9",      "1.0",         "b1.7.3", "a1.0.4", "My Pack",
  };
  for (size_t i = 0; i + 1 < ids.size(); ++i) {
    EXPECT_TRUE(compare_minecraft_versions(ids[i], ids[i + 1])) << ids[i] << " > " << ids[i + 1];
    EXPECT_FALSE(compare_minecraft_versions(ids[i + 1], ids[i])) << ids[i + 1] << " < " << ids[i];
  }
  // No id is newer than itself.
  for (const auto& id : ids) EXPECT_FALSE(compare_minecraft_versions(id, id)) << id;
}

TEST(VersionOrder, SnapshotsAmongReleasesByEstimatedWeek) {
  auto order = [](std::string_view a, std::string_view b) {
    return compare_version_keys(parse_version_key(a), parse_version_key(b));
  };
  EXPECT_EQ(order("24w24a", "1.21"), std::strong_ordering::equal);  // the suffix plays no part
  EXPECT_EQ(compare_snapshot_to_release(SnapshotKey{24, 24, ""}, ReleaseKey{1, 21, 0, {}}),
            std::strong_ordering::equal);
  EXPECT_EQ(order("24w52a", "1.21.4"), std::strong_ordering::equal);  // the estimate stops at 52
  EXPECT_EQ(order("24w52a", "1.21.9"), std::strong_ordering::equal);
  // Any OtherKey is older than any snapshot.
  EXPECT_EQ(order("b1.7.3", "13w01a"), std::strong_ordering::less);
  // The cycle the order allows: 1.17.1 < 1.18 < 21w28a < 1.17.1.
  EXPECT_TRUE(compare_minecraft_versions("1.18", "1.17.1"));
  // Trace: 21w28a against 1.18 gives year 2021, which equals release_year(18), and an estimated
  // week of 0 × 8 + 24 = 24, so 28 > 24. Against 1.17.1 the year is again 2021, but the estimate
  // is 1 × 8 + 24 = 32, so 28 < 32.
  EXPECT_TRUE(compare_minecraft_versions("21w28a", "1.18"));
  EXPECT_TRUE(compare_minecraft_versions("1.17.1", "21w28a"));
}

// Random id lists: with snapshots among releases the comparison may cycle, and the sort must
// still end in bounds with a permutation of its input; without them it is a true order, and the
// result is sorted with equal ids in their first order.
TEST(MergeSort, StaysInBoundsWhateverTheComparisonAnswersAndIsStableForATrueOrder) {
  // A fixed seed, so a failing round repeats.
  std::mt19937_64 random(12345);
  // Without snapshots, every id is a release or an OtherKey ("x", "b1.7.3", ""), and together
  // these form a true order.
  const std::vector<std::string> releases = {
      "1.17.1", "1.18", "1.20.1", "1.20", "b1.7.3", "x", "1.21-pre1", "1.21", "1.20.5-rc1", ""};
  const std::vector<std::string> snapshots = {"21w28a", "23w31a", "24w14a", "21w05b"};
  auto newer = [](const auto& a, const auto& b) {
    return compare_minecraft_versions(a.first, b.first);
  };
  for (int round = 0; round < 2000; ++round) {
    bool with_snapshots = round % 2 == 0;
    size_t n = random() % 64;
    std::vector<std::pair<std::string, size_t>> items;
    for (size_t i = 0; i < n; ++i) {
      std::string id = releases[random() % releases.size()];
      if (with_snapshots && random() % 3 == 0) {
        // Random snapshot-like ids. Short ones such as "7w5" fail the snapshot shape and become
        // OtherKeys, and weeks can exceed 52.
        id = random() % 2 ? snapshots[random() % snapshots.size()]
                          : std::to_string(random() % 30) + "w" + std::to_string(random() % 60);
      }
      // Each id carries its input index, used to check the permutation and stability.
      items.emplace_back(id, i);
    }
    auto sorted = items;
    shared::stable_merge_sort(sorted, newer);
    // Sorting both copies by value and index compares them as multisets, so the sort neither lost
    // nor duplicated an item.
    auto a = items, b = sorted;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    ASSERT_EQ(a, b);
    if (with_snapshots) continue;
    // Newest first: no later item is newer than the one before it, and items that compare equal
    // keep their input order.
    for (size_t i = 0; i + 1 < sorted.size(); ++i) {
      ASSERT_FALSE(newer(sorted[i + 1], sorted[i]));
      if (!newer(sorted[i], sorted[i + 1])) {
        ASSERT_LT(sorted[i].second, sorted[i + 1].second);
      }
    }
  }
  // A comparison that answers at random only shuffles.
  std::vector<int> numbers(1000);
  for (int i = 0; i < 1000; ++i) numbers[i] = i;
  // The comparison answers at random, so only the multiset of 0 to 999 can be checked.
  shared::stable_merge_sort(numbers, [&](int, int) { return random() % 2 == 0; });
  std::sort(numbers.begin(), numbers.end());
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(numbers[i], i);
}

}  // namespace
}  // namespace brask::instance
