/*
 * Tests for opening mod jars from bytes or files and reading their entries under caps. The cases
 * cover lookup by exact name, failed opens, icon data URLs and metadata text cleaning, and the
 * size and nesting limits. Each test builds its archive in memory with JarBuilder and reads it
 * back through the content functions. LogCapture records the warnings that refused reads emit, and
 * the tests count them by level, target and exact text.
 */
#include "content/mod_archive.hpp"

#include <gtest/gtest.h>

#include "support/jar_builder.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace brask::content {
namespace {

using testing::JarBuilder;
using testing::JarEntry;
using testing::ZipMethod;

// Opens in-memory jar bytes, with default limits unless the test passes its own, and records a
// test failure when the bytes do not open.
ModArchive open(const JarBuilder& jar, const ArchiveLimits& limits = {}) {
  auto archive = ModArchive::open_bytes(jar.bytes(), limits);
  EXPECT_TRUE(archive);
  return std::move(*archive);
}

// Counts only Warn records with the "content::mods" target. Each match adds the bool as 0 or 1.
size_t warnings(const testing::LogCapture& log) {
  size_t n = 0;
  for (const auto& r : log.records())
    n += r.level == log::Level::Warn && r.target == "content::mods";
  return n;
}

TEST(ModArchive, ReadsStoredAndDeflatedEntriesByExactNameOnly) {
  JarEntry wrong_crc{"crc.json", "{}", ZipMethod::Deflated};
  wrong_crc.crc32 = 1;
  JarEntry bzip2{"bzip2.json", "{}", ZipMethod::Stored};
  bzip2.method_code = 12;
  JarEntry encrypted{"locked.json", "{}", ZipMethod::Stored};
  encrypted.encrypted = true;
  JarEntry short_claim{"short.json", "{\"a\":1}", ZipMethod::Deflated};
  short_claim.declared_size = 3;
  JarEntry long_claim{"long.json", "{\"a\":1}", ZipMethod::Deflated};
  long_claim.declared_size = 50;
  // Eleven entries are added, but the two "dup.txt" entries collapse into one, so the archive
  // lists 10.
  auto archive = open(JarBuilder()
                          .add("stored.json", "{\"s\":1}", ZipMethod::Stored)
                          .add("dir/deflated.json", std::string(5000, 'x'))
                          .add("dup.txt", "first")
                          .add("dup.txt", "second")
                          .add("latin1.txt", "caf\xe9")
                          .add(wrong_crc)
                          .add(bzip2)
                          .add(encrypted)
                          .add(short_claim)
                          .add(long_claim));

  EXPECT_EQ(read_jar_entry_to_string(archive, "stored.json"), "{\"s\":1}");
  EXPECT_EQ(read_jar_entry_to_string(archive, "dir/deflated.json"), std::string(5000, 'x'));
  EXPECT_EQ(read_jar_entry_to_string(archive, "dup.txt"), "second");
  // Lookup does not normalise names: a leading "./" or "/", a different case or a backslash all
  // miss. A bad CRC, method code 12, the encryption flag or a declared size off in either
  // direction also makes the read fail.
  for (const char* unreadable :
       {"./stored.json", "/stored.json", "STORED.json", "dir\\deflated.json", "missing",
        "latin1.txt", "crc.json", "bzip2.json", "locked.json", "short.json", "long.json"}) {
    EXPECT_FALSE(read_jar_entry_to_string(archive, unreadable)) << unreadable;
  }
  // Bytes that are not text still read as an entry.
  EXPECT_EQ(archive.read("latin1.txt", EntryUse::Metadata), "caf\xe9");
  // Entry indexes follow the order of first addition, so "dir/deflated.json" keeps index 1 even
  // though "dup.txt" was added twice.
  ASSERT_EQ(archive.entry_count(), 10u);
  EXPECT_EQ(archive.entry_name(1), "dir/deflated.json");
}

TEST(ModArchive, FilesThatCannotBeOpenedOrAreNoArchives) {
  testing::TempDir dir;
  // A path that does not exist yields an I/O error carrying the OS code, not the not-a-mod-file
  // error.
  auto missing = ModArchive::open_file(dir / "missing.jar");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            ContentError::io(std::make_error_code(std::errc::no_such_file_or_directory)));
  // Plain text, a directory, and a real jar with its last 5 bytes cut off all count as not a mod
  // file.
  testing::write_text(dir / "x.jar", "just some text, long enough to hold no zip directory at all");
  EXPECT_EQ(ModArchive::open_file(dir / "x.jar").error(), ContentError::not_a_mod_file());
  std::filesystem::create_directory(dir / "folder.jar");
  EXPECT_EQ(ModArchive::open_file(dir / "folder.jar").error(), ContentError::not_a_mod_file());
  std::string truncated = JarBuilder().add("a", "b").bytes();
  testing::write_text(dir / "cut.jar", truncated.substr(0, truncated.size() - 5));
  EXPECT_EQ(ModArchive::open_file(dir / "cut.jar").error(), ContentError::not_a_mod_file());
  // Bytes that merely begin like an archive, with no directory behind them, do not open.
  EXPECT_FALSE(ModArchive::open_bytes("PK\x03\x04 not really"));

  auto file = ModArchive::open_file(JarBuilder().add("a.txt", "A").write(dir / "a.jar"));
  ASSERT_TRUE(file);
  EXPECT_EQ(read_jar_entry_to_string(*file, "a.txt"), "A");
}

TEST(ModArchive, IconsBecomeUnpaddedPngDataUrls) {
  auto archive = open(JarBuilder()
                          .add("icon.png", testing::tiny_png())
                          .add("a.bin", "a")
                          .add("empty.png", "", ZipMethod::Stored));
  // One byte "a" encodes to "YQ==" in base64, and the padding is dropped, giving "YQ". An empty
  // entry gives the bare prefix.
  EXPECT_EQ(read_jar_icon_data_url(archive, "a.bin"), "data:image/png;base64,YQ");
  EXPECT_EQ(read_jar_icon_data_url(archive, "empty.png"), "data:image/png;base64,");
  auto icon = read_jar_icon_data_url(archive, "icon.png");
  ASSERT_TRUE(icon);
  EXPECT_TRUE(icon->starts_with("data:image/png;base64,iVBORw0KGgo"));
  // No '=' anywhere shows the padding is dropped for a real image as well.
  EXPECT_EQ(icon->find('='), std::string::npos);
  // An empty name and a missing entry both give no URL.
  EXPECT_FALSE(read_jar_icon_data_url(archive, ""));
  EXPECT_FALSE(read_jar_icon_data_url(archive, "missing.png"));
}

TEST(ModArchive, MetadataTextsAreCleanedOfMarksAndLineBreaks) {
  // Every leading BOM is removed, and so is every CR and LF, including the one inside the string
  // value "x\ny" and the trailing one.
  EXPECT_EQ(clean_metadata_text("\uFEFF\uFEFF{\"a\":\r\n\"x\ny\"}\n"), "{\"a\":\"xy\"}");
  // A BOM that is not at the start stays in the text.
  EXPECT_EQ(clean_metadata_text("{\"a\":\"\uFEFF\"}"), "{\"a\":\"\uFEFF\"}");
  // Only leading BOMs are stripped here; the newline survives.
  EXPECT_EQ(strip_leading_byte_order_marks("\uFEFF\uFEFFa\n"), "a\n");
}

TEST(ModArchive, CapsStopZipBombsAndEndlessNesting) {
  testing::LogCapture log;
  // A directory claiming three gigabytes for a metadata entry is refused before anything is
  // inflated; one claiming less than the data inflates to fails the read at the claimed size.
  JarEntry claims_much{"fabric.mod.json", "{}", ZipMethod::Deflated};
  // 3u << 30 is 3221225472 bytes, a size refused from the directory claim alone. The other entry
  // holds 10 << 20 = 10485760 spaces but claims 1 << 16 = 65536.
  claims_much.declared_size = 3u << 30;
  JarEntry claims_little{"bomb.json", std::string(10 << 20, ' '), ZipMethod::Deflated};
  claims_little.declared_size = 1 << 16;
  auto archive = open(JarBuilder()
                          .add(claims_much)
                          .add(claims_little)
                          .add("big.json", std::string((1 << 20) + 1, ' '))
                          .add("limit.json", std::string(1 << 20, ' ')));
  EXPECT_FALSE(read_jar_entry_to_string(archive, "fabric.mod.json"));
  EXPECT_FALSE(read_jar_entry_to_string(archive, "bomb.json"));
  // 1048577 bytes is one over the 1048576 cap, while "limit.json" at exactly 1048576 still reads.
  EXPECT_FALSE(read_jar_entry_to_string(archive, "big.json"));
  EXPECT_TRUE(read_jar_entry_to_string(archive, "limit.json"));
  // The count is taken before the nesting part starts, so it covers only the four reads above.
  EXPECT_EQ(warnings(log), 2u);
  EXPECT_EQ(log.count(log::Level::Warn, "content::mods",
                      "Skipped the metadata entry \"big.json\" of <memory>: it inflates to 1048577 "
                      "bytes, more than 1048576"),
            1u);

  // Nine jars each inside the one before: the eighth level still opens, the ninth does not.
  std::string jar = JarBuilder().add("end.txt", "end").bytes();
  // Nine wrappings plus the outer jar leave more levels than the cap of 8 allows.
  for (int level = 9; level >= 1; --level) {
    jar = JarBuilder().add("inner.jar", jar, ZipMethod::Stored).bytes();
  }
  auto outer = open(JarBuilder().add("inner.jar", jar, ZipMethod::Stored));
  std::optional<ModArchive> current = open_embedded_jar(outer, "inner.jar");
  int depth = 0;
  while (current) {
    depth = current->depth();
    current = open_embedded_jar(*current, "inner.jar");
  }
  // The loop keeps the depth of the last jar that opened. The refusal text names that jar's label,
  // with eight "!/inner.jar" segments.
  EXPECT_EQ(depth, 8);
  EXPECT_EQ(log.count(log::Level::Warn, "content::mods",
                      "Skipped the nested jar \"inner.jar\" of <memory>!/inner.jar!/inner.jar!/"
                      "inner.jar!/inner.jar!/inner.jar!/inner.jar!/inner.jar!/inner.jar: jars "
                      "nested more than 8 deep"),
            1u);
}

TEST(ModArchive, NestedJarsShareTheFilesCaps) {
  testing::LogCapture log;
  ArchiveLimits limits;
  // The 5000 stored bytes of "large.jar" exceed nested_jar = 4096, so that jar is refused. The
  // small one compresses well under the cap.
  limits.nested_jar = 4096;
  limits.total_inflated = 6000;
  std::string small = JarBuilder().add("a.txt", std::string(1000, 'a')).bytes();
  std::string large = JarBuilder().add("b.txt", std::string(5000, 'b'), ZipMethod::Stored).bytes();
  auto archive = open(JarBuilder()
                          .add("small.jar", small)
                          .add("large.jar", large)
                          .add("text.txt", std::string(3000, 't')),
                      limits);
  auto nested = open_embedded_jar(archive, "small.jar");
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->label(), "<memory>!/small.jar");
  EXPECT_FALSE(open_embedded_jar(archive, "large.jar"));
  // The nested jar and its entry count towards what the whole file may inflate to.
  EXPECT_TRUE(read_jar_entry_to_string(*nested, "a.txt"));
  EXPECT_TRUE(read_jar_entry_to_string(archive, "text.txt"));
  // The first 3000-byte read fits under total_inflated = 6000 together with the nested jar and its
  // 1000-byte entry. A second 3000 bytes goes past it.
  EXPECT_FALSE(read_jar_entry_to_string(archive, "text.txt"));
  EXPECT_EQ(warnings(log), 2u);
}

}  // namespace
}  // namespace brask::content
