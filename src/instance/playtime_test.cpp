/*
 * Tests play-time reading from the bottom up: stamp parsing, LogScanner fed in pieces of many
 * sizes, and calculate_playtime over a logs folder that mixes plain, gzip, damaged, oversized and
 * linked files. It also covers the inflater's cap and read_last_played's parsing of the
 * launch-script header. The gzip data comes from a zlib-based helper rather than from the reader
 * under test.
 */
#include "instance/playtime.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "instance/gzip_file.hpp"
#include "instance/last_played.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/world_builder.hpp"

namespace brask::instance {
namespace {

namespace fs = std::filesystem;
using testing::write_text;

// gzip bytes made with zlib, independently of the reader.
using testing::world::gzip;

// Feeds the text in slices of `piece` bytes; substr clamps the last slice. With a piece of 1,
// every stamp and every UTF-8 sequence is split, so the scanner's head_ and carry_ buffers are
// exercised.
std::uint64_t scan(std::string_view text, size_t piece) {
  LogScanner scanner;
  for (size_t i = 0; i < text.size(); i += piece) scanner.feed(text.substr(i, piece));
  return scanner.finish();
}

TEST(LogTimestamp, OnlyAValidTimeOfDayInTheFirstTenBytes) {
  // For example, 10*3600 gives 36000 and 23*3600+59*60+59 gives 86399. "[1:00:00] " fails because
  // index 3 is '0', not ':'.
  struct Case {
    std::string line;
    std::optional<std::uint32_t> seconds;
  } cases[] = {
      {"[10:00:00] [Render thread/INFO]: Setting user", 36000},
      {"[23:59:59]", 86399},
      {"[00:00:00]x", 0},
      {"[24:00:00] late", std::nullopt},
      {"[12:60:00] x", std::nullopt},
      {"[12:00:60] x", std::nullopt},
      {"12:00:00 no bracket", std::nullopt},
      {"[1:00:00] ", std::nullopt},
      {"[12:00:00", std::nullopt},
      {"[1a:00:00]", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_log_timestamp(c.line), c.seconds) << c.line;
}

TEST(LogScanner, TheLastLaterStampEndsTheRunWhateverThePieces) {
  struct Case {
    std::string text;
    std::uint64_t seconds;
  } cases[] = {
      {"[10:00:00] a\n[10:30:00] b\n[10:15:00] c\n", 900},
      {"[23:00:00] a\n[23:59:30] b\n[00:10:00] after midnight\n", 3570},
      {"[10:00:00] only one\nno stamp\n", 0},
      {"[10:00:00] a\r\n[10:00:05] b\r\n", 5},
      {"[10:00:00] a\n[10:00:07] no final line feed", 7},
      {"", 0},
      {"[10:00:00] caf\xc3\xa9\n[10:01:00] \xe2\x82\xac\n", 60},
      {"[10:00:00] a\n[10:01:00] b\n[10:02:00] \xff\n", 0},
      {"[10:00:00] a\n[10:01:00] cut \xe2\x82", 0},
  };
  for (const auto& c : cases) {
    // The last size, text.size()+1, feeds the whole text in one piece.
    for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, c.text.size() + 1}) {
      EXPECT_EQ(scan(c.text, piece), c.seconds) << c.text << " in pieces of " << piece;
    }
  }
}

class Playtime : public ::testing::Test {
 protected:
  fs::path logs() const { return dir_ / "inst" / "logs"; }
  void log(const std::string& name, const std::string& bytes) { write_text(logs() / name, bytes); }
  // value() throws when the playtime call fails, which fails the test.
  std::uint64_t total() const { return calculate_playtime(dir_ / "inst").value(); }

  testing::TempDir dir_;
};

TEST_F(Playtime, LatestIsPlainTheOthersAreGzipAndTheirDurationsAddUp) {
  log("latest.log", "[10:00:00] a\n[10:30:00] b\n[10:15:00] c\n");                 // 900
  log("2024-01-01-1.log.gz", gzip("[23:00:00] a\n[23:59:30] b\n[00:10:00] c\n"));  // 3570
  log("2024-01-02-1.log.gz", gzip("[08:00:00] a\n[08:00:30] b\n"));                // 30
  // Every name other than latest.log is inflated, so this plain text fails as gzip and counts 0.
  log("debug.log", "[08:00:00] plain text under another name\n[09:00:00] x\n");    // not gzip: 0
  log("gz-as-latest.log.gz", "not gzip at all");                                   // 0
  // A folder is not a regular file and is skipped, even though its name ends in .log.gz.
  fs::create_directory(logs() / "folder.log.gz");
  // The link is followed, so the same 30 seconds are counted a second time.
  fs::create_symlink(logs() / "2024-01-02-1.log.gz", logs() / "link.log.gz");  // counts again
  EXPECT_EQ(total(), 900u + 3570u + 30u + 30u);
}

TEST_F(Playtime, GzipUnderTheNameLatestIsNotInflated) {
  // latest.log is always read as plain text, so the compressed bytes yield no duration.
  log("latest.log", gzip("[08:00:00] a\n[08:00:30] b\n"));
  EXPECT_EQ(total(), 0u);
}

TEST_F(Playtime, ANeverPlayedInstanceCountsZeroAMissingOneIsAnIoError) {
  auto missing = calculate_playtime(dir_ / "inst");
  ASSERT_FALSE(missing);
  // A missing instance folder is an Io error, unlike a missing logs folder inside an existing
  // instance.
  EXPECT_EQ(missing.error().to_record(),
            Json::parse(R"j({"kind":"Io","message":"No such file or directory (os error 2)"})j"));
  // A fresh instance: its folder, no logs yet.
  fs::create_directories(dir_ / "inst");
  EXPECT_EQ(total(), 0u);
  fs::create_directories(logs());
  EXPECT_EQ(total(), 0u);
  // A logs entry that is no folder still fails.
  fs::remove(logs());
  // Listing a regular file fails with an error other than "no such file", so the never-played
  // exception does not apply.
  write_text(logs(), "not a folder");
  EXPECT_FALSE(calculate_playtime(dir_ / "inst"));
}

TEST_F(Playtime, DamagedArchivesCountZeroAndTrueOnesReadInEveryForm) {
  std::string good = gzip("[08:00:00] a\n[08:01:40] b\n");  // 100
  std::string bad_crc = good;
  // The gzip trailer ends with a 4-byte CRC-32 and then a 4-byte size. size-6 falls inside the
  // CRC.
  bad_crc[bad_crc.size() - 6] ^= 0x55;
  std::string truncated = good.substr(0, good.size() - 5);
  // A trailer that misstates the inflated size fails its check like a wrong checksum.
  std::string lying = good;
  // Rewrites the little-endian size field as 1, while the text is longer.
  lying[lying.size() - 4] = 1;
  lying[lying.size() - 3] = lying[lying.size() - 2] = lying[lying.size() - 1] = 0;
  log("crc.log.gz", bad_crc);
  log("truncated.log.gz", truncated);
  // Bytes after a complete member that do not form another member make the whole file count 0.
  log("trailing.log.gz", good + "garbage");
  log("lying.log.gz", lying);
  log("empty.log.gz", "");
  // Members follow each other as one text, as zcat reads them: 08:00:00 to 09:00:00.
  log("members.log.gz", good + gzip("[09:00:00] c\n"));
  log("single.log.gz", good);  // 100
  // Only "members" and "single" count; the crc, truncated, trailing, lying and empty files each
  // give 0.
  EXPECT_EQ(total(), 3600u + 100u);
}

TEST_F(Playtime, AGzipBombIsSkippedWithAWarning) {
  // The cap a person reads in the warning; the test lowers it to 1 MiB, which shows the same skip
  // without inflating hundreds of megabytes.
  static_assert(kMaxInflatedLog == 256u << 20);
  constexpr std::size_t kCap = 1u << 20;
  // The stamps sit at both ends of blanks past the cap; the reader stops at it.
  std::string text = "[08:00:00] start\n";
  // 1.5 MiB of blanks puts the closing stamp past the 1 MiB cap.
  text.append(kCap + kCap / 2, ' ');
  text += "\n[09:00:00] end\n";
  log("bomb.log.gz", gzip(text));
  log("fine.log.gz", gzip("[08:00:00] a\n[08:00:09] b\n"));
  // Under the cap the same log counts.
  log("under.log.gz",
      gzip("[08:00:00] start\n" + std::string(kCap / 2, ' ') + "\n[08:00:30] end\n"));
  testing::LogCapture capture;
  // 9 from "fine" plus 30 from "under"; the bomb counts 0.
  EXPECT_EQ(calculate_playtime(dir_ / "inst", kCap).value(), 9u + 30u);
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 1u);
  // The MiB figure in the warning is max_inflated shifted right by 20, so the lowered cap prints
  // as 1.
  EXPECT_NE(lines[0].find("[instance][WARN] Skipped the log "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("bomb.log.gz: it inflates past 1 MiB"), std::string::npos) << lines[0];
}

TEST_F(Playtime, AGzipFileFarLargerThanItsCompressedFormStreams) {
  // Above the one-step size the file is streamed; the result is the same.
  std::string text = "[08:00:00] start\n";
  // 40 MiB of text is far under the default 256 MiB cap, so it counts 20 minutes, 1200 seconds.
  // The same file is then inflated with a 1 MiB cap.
  text.append(40u << 20, 'x');
  text += "\n[08:20:00] end\n";
  log("big.log.gz", gzip(text));
  EXPECT_EQ(total(), 1200u);
  std::string seen;
  auto outcome = inflate_gzip_file(logs() / "big.log.gz", 1u << 20, [&](std::string_view) {});
  EXPECT_EQ(outcome, InflateOutcome::TooLarge);
  // "abc" inflates to 3 bytes, one past the cap of 2.
  EXPECT_EQ(inflate_gzip_bytes(gzip("abc"), 2, [&](std::string_view b) { seen += b; }),
            InflateOutcome::TooLarge);
}

TEST(LastPlayed, TheHeaderLineOfTheStartupScript) {
  // As these cases show: a leading '+' and extra dots are accepted. A second occurrence on the
  // same line rejects the line, and a later line can supply the stamp. The number must fit in 64
  // bits. Only the first ten lines are searched, the text must be UTF-8, and a first line of 70000
  // bytes ends the search.
  struct Case {
    std::string script;
    std::optional<std::uint64_t> ms;
  } cases[] = {
      {"#!/bin/sh\n# Brask Launcher has created this file at 1700000000123.\nexec java\n",
       1700000000123},
      {"#!/bin/sh\r\n# Brask Launcher has created this file at +42.\r\n", 42},
      {"# Brask Launcher has created this file at 5...\n", 5},
      {"# Brask Launcher has created this file at 7. created this file at 9\n", std::nullopt},
      {"# created this file at 1 .\n# created this file at 2.\n", 2},
      {"# created this file at -1.\n", std::nullopt},
      {"# created this file at 18446744073709551616.\n", std::nullopt},
      {"# created this file at 18446744073709551615.\n", 18446744073709551615u},
      {"# created this file at .\n", std::nullopt},
      {"1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n# created this file at 11.\n", std::nullopt},
      {"1\n2\n3\n4\n5\n6\n7\n8\n9\n# created this file at 10.", 10},
      {"\xff\n# created this file at 3.\n", std::nullopt},
      {"#!/bin/sh\n", std::nullopt},
      // The head is read in steps; a first line longer than what is read ends the search.
      {"#" + std::string(10000, 'x') + "\n# created this file at 3.\n", 3},
      {"#" + std::string(70000, 'x') + "\n# created this file at 4.\n", std::nullopt},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    // Each case overwrites the same script file.
    write_text(dir / ".cache" / std::string(kLaunchScriptName), c.script);
    EXPECT_EQ(read_last_played(dir.path()), c.ms) << c.script;
  }
  fs::remove(dir / ".cache" / std::string(kLaunchScriptName));
  EXPECT_EQ(read_last_played(dir.path()), std::nullopt);
  // A pipe in the script's place is refused at once.
  ASSERT_EQ(::mkfifo((dir / ".cache" / std::string(kLaunchScriptName)).c_str(), 0600), 0);
  EXPECT_EQ(read_last_played(dir.path()), std::nullopt);
}

}  // namespace
}  // namespace brask::instance
