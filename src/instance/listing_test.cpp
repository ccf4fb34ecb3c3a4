/*
 * Tests list_instances against a temporary tree. The fixture lays out five usable instances with
 * differing names, versions, play-time logs and launch-script stamps, plus entries the listing
 * must pass over. The tests then check each of the four sort orders, the warnings, the record
 * fields, the size limit and creation of a missing folder. Where records tie, the expected order
 * is taken from the directory iterator, because the stable sort keeps the scan order for ties.
 */
#include "instance/listing.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "instance/last_played.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace brask::instance {
namespace {

namespace fs = std::filesystem;
using testing::write_text;

// The name is pasted in unescaped, so the latin1 case's raw 0xe9 byte reaches the file exactly as
// given.
std::string toml(const std::string& name, const std::string& version) {
  return "name = \"" + name + "\"\n[runtime]\nminecraft = \"" + version + "\"\n";
}

// A tree with instances and everything the listing must pass over.
class Listing : public ::testing::Test {
 protected:
  void SetUp() override {
    add("zeta", "Zeta", "1.20.6", 600, 1700000000000);
    // A log is written for 0 seconds, but its two equal stamps never give a later one, so it
    // counts 0 like an instance with no log at all.
    add("alpha", "alpha", "1.21", 0, std::nullopt);
    add("alp", "Alp", "1.8.9", 3600, 1600000000000);
    add("snap", "Alpha", "24w14a", std::nullopt, 1800000000000);
    add("same", "Same", "1.20.6", 0, std::nullopt);
    // Passed over: a stray file, a link to an instance, a folder without instance.toml, one
    // whose instance.toml is a folder, a broken one, one that is not UTF-8, an oversized one, one
    // naming a loader this launcher does not know.
    write_text(instances() / "stray.txt", toml("Stray", "1.0"));
    // The link leads to a real instance, yet zeta must still appear only once in every listing.
    fs::create_directory_symlink(instances() / "zeta", instances() / "link");
    fs::create_directories(instances() / "empty" / "logs");
    fs::create_directories(instances() / "dir-toml" / "instance.toml");
    write_text(instances() / "broken" / "instance.toml", "name = \"Broken\"\n[runtime\n");
    write_text(instances() / "latin1" / "instance.toml", toml("caf\xe9", "1.0"));
    // One byte over kMaxListedInstanceFile; the "exact" test writes the same file at exactly the
    // limit.
    write_text(instances() / "big" / "instance.toml", padded(toml("Big", "1.0"), 2'000'001));
    write_text(instances() / "newer" / "instance.toml",
               toml("Newer", "1.21") + "mod_loader_type = \"LiteLoader\"\n");
  }

  // Pads to exactly `size` bytes with a TOML comment line. For text of length t, "#" makes t+1,
  // then size-t-2 'x's make size-1, and "\n" makes size. `size` must exceed text.size()+1, or the
  // unsigned count wraps.
  static std::string padded(std::string text, size_t size) {
    text += "#";
    text.append(size - text.size() - 1, 'x');
    return text + "\n";
  }

  void add(const std::string& id, const std::string& name, const std::string& version,
           std::optional<std::uint64_t> played_seconds, std::optional<std::uint64_t> last) {
    write_text(instances() / id / "instance.toml", toml(name, version));
    // Play time comes only from logs: "[00:00:00]" then, for 600 s, "[00:10:00]" gives a duration
    // of 600.
    if (played_seconds) {
      write_text(instances() / id / "logs" / "latest.log",
                 "[00:00:00] start\n[" + clock(*played_seconds) + "] end\n");
    }
    if (last) {
      // The header line that read_last_played parses; the number is milliseconds, as zeta's
      // last_played check shows.
      write_text(
          instances() / id / ".cache" / std::string(kLaunchScriptName),
          "#!/bin/sh\n# Brask Launcher has created this file at " + std::to_string(*last) + ".\n");
    }
  }
  // Formats seconds as a log stamp, for example 3600 as "01:00:00". At 86400 or more the hours
  // pass 23 and the stamp would be rejected; all values used here stay below that.
  static std::string clock(std::uint64_t s) {
    char out[16];
    std::snprintf(out, sizeof out, "%02u:%02u:%02u", unsigned(s / 3600), unsigned(s / 60 % 60),
                  unsigned(s % 60));
    return out;
  }

  fs::path instances() const { return dir_ / "instances"; }

  // The ids in listed order.
  std::vector<std::string> ids(InstanceSortBy order) {
    auto list = list_instances(instances(), order);
    EXPECT_TRUE(list);
    std::vector<std::string> out;
    for (const auto& i : *list) out.push_back(i.id);
    return out;
  }
  // Ties keep the folder listing's own order, which the file system decides.
  std::vector<std::string> scan_order(std::vector<std::string> subset) {
    std::vector<std::string> out;
    // Keeps only the named folders, in the order the file system yields them. This matches the
    // order ties keep after the stable sort.
    for (const auto& e : fs::directory_iterator(instances())) {
      auto name = e.path().filename().string();
      if (std::find(subset.begin(), subset.end(), name) != subset.end()) out.push_back(name);
    }
    return out;
  }

  testing::TempDir dir_;
};

TEST_F(Listing, EachOrderAndWhatIsPassedOver) {
  testing::LogCapture log;
  // Names compare byte by byte: "Alp" precedes "Alpha" as its prefix, and lowercase "alpha" sorts
  // after every capitalised name.
  EXPECT_EQ(ids(InstanceSortBy::Name),
            (std::vector<std::string>{"alp", "snap", "same", "zeta", "alpha"}));
  // 1.21 > 24w14a > 1.20.6 (twice, in scan order) > 1.8.9.
  auto ties = scan_order({"zeta", "same"});
  EXPECT_EQ(ids(InstanceSortBy::Version),
            (std::vector<std::string>{"alpha", "snap", ties[0], ties[1], "alp"}));
  auto zero = scan_order({"alpha", "snap", "same"});
  // Descending play time: alp 3600, then zeta 600, then the three zero instances in scan order.
  EXPECT_EQ(ids(InstanceSortBy::Playtime),
            (std::vector<std::string>{"alp", "zeta", zero[0], zero[1], zero[2]}));
  auto never = scan_order({"alpha", "same"});
  // Newest stamp first: snap, then zeta, then alp; alpha and same have no script and keep scan
  // order at the end.
  EXPECT_EQ(ids(InstanceSortBy::LastPlayed),
            (std::vector<std::string>{"snap", "zeta", "alp", never[0], never[1]}));
  // Each of the four listings logs its count once, and the count of 5 shows that no passed-over
  // folder is included.
  EXPECT_EQ(log.count(log::Level::Info, "instance", "Loaded 5 instances"), 4u);

  // Each instance.toml that cannot be read is named once over the four listings, with why; the
  // folders that hold none are passed over without a word.
  const std::pair<std::string, std::string> warned[] = {
      {"dir-toml", "it is not a regular file"},  {"broken", ""},
      {"latin1", "it is not UTF-8 text"},        {"big", "it is larger than 2000000 bytes"},
      {"newer", "unknown variant `LiteLoader`"},
  };
  std::vector<std::string> warnings;
  for (const auto& r : log.records()) {
    if (r.level == log::Level::Warn) warnings.push_back(r.message);
  }
  EXPECT_EQ(warnings.size(), std::size(warned));
  for (const auto& [folder, reason] : warned) {
    auto prefix = "Skipped the instance folder " + (instances() / folder).string() +
                  ": its instance.toml cannot be read: ";
    // Exactly one match across all four listings shows that each folder is warned about once per
    // process, not once per listing.
    EXPECT_EQ(std::ranges::count_if(warnings,
                                    [&](const std::string& w) {
                                      return w.starts_with(prefix) &&
                                             w.find(reason) != std::string::npos;
                                    }),
              1)
        << folder;
  }
}

TEST_F(Listing, TheRecordsCarryTheFoldersFacts) {
  // The lock file marks the instance as installed, and the background file sets has_background;
  // both are read from the folder itself.
  write_text(instances() / "zeta" / ".install.lock", "ok");
  write_text(instances() / "zeta" / "background", "png");
  auto list = list_instances(instances(), InstanceSortBy::Name).value();
  auto zeta = std::find_if(list.begin(), list.end(), [](auto& i) { return i.id == "zeta"; });
  ASSERT_NE(zeta, list.end());
  EXPECT_TRUE(zeta->installed);
  EXPECT_TRUE(zeta->has_background);
  EXPECT_EQ(zeta->last_played, 1700000000000u);
  EXPECT_EQ(zeta->config.runtime.minecraft, "1.20.6");
}

TEST_F(Listing, TheSizeLimitIsTwoMillionBytes) {
  // A file of exactly the limit is still read; "big", one byte longer, is left out of the same
  // listing.
  write_text(instances() / "exact" / "instance.toml", padded(toml("Exact", "1.0"), 2'000'000));
  ASSERT_EQ(fs::file_size(instances() / "exact" / "instance.toml"), 2'000'000u);
  auto listed = ids(InstanceSortBy::Name);
  EXPECT_NE(std::find(listed.begin(), listed.end(), "exact"), listed.end());
  EXPECT_EQ(std::find(listed.begin(), listed.end(), "big"), listed.end());
}

TEST(ListingFolder, AMissingFolderIsCreatedAndListsEmpty) {
  testing::TempDir dir;
  testing::LogCapture log;
  // Both "a" and "instances" are missing here, so the listing must create the parent folders as
  // well.
  auto list = list_instances(dir / "a" / "instances", InstanceSortBy::Playtime);
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->empty());
  EXPECT_TRUE(fs::is_directory(dir / "a" / "instances"));
  EXPECT_EQ(log.count(log::Level::Info, "instance", "Loaded 0 instances"), 1u);
  testing::write_text(dir / "file", "x");
  // A regular file where a parent folder should be makes creation fail, which surfaces as Io
  // rather than an empty list.
  auto blocked = list_instances(dir / "file" / "instances", InstanceSortBy::Name);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().kind, InstanceError::Kind::Io);
}

}  // namespace
}  // namespace brask::instance
