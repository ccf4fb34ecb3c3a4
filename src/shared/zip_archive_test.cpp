/*
 * Tests ZipArchive on jars built in memory by JarBuilder. The first test checks each entry's
 * directory, symlink and size details, and how read answers a caller's size cap, a wrong checksum,
 * a size claim shorter than the data and an unknown method code. Each failure has its own error
 * kind. The second test opens archives from paths: a real jar, a missing file, a folder, and bytes
 * that are no archive.
 */
#include "shared/zip_archive.hpp"

#include <gtest/gtest.h>

#include "support/jar_builder.hpp"
#include "support/temp_dir.hpp"

namespace brask::shared {
namespace {

using testing::JarBuilder;
using testing::JarEntry;
using testing::ZipMethod;
using Kind = ZipReadError::Kind;

TEST(ZipArchive, ReadsEntriesUpToTheCallersCapAndSaysWhyOthersFail) {
  JarEntry link{"lib/libfoo.so", "libfoo.so.1", ZipMethod::Stored};
  // The type bits 0120000 are the POSIX symlink type, so entry 2 reports symlink; 0100644 marks a
  // regular file.
  link.unix_mode = 0120777;
  JarEntry plain{"lib/libfoo.so.1", "ELF", ZipMethod::Stored};
  plain.unix_mode = 0100644;
  JarEntry wrong_crc{"crc.bin", "data"};
  wrong_crc.crc32 = 1;
  JarEntry long_claim{"long.bin", "more than claimed"};
  long_claim.declared_size = 4;
  JarEntry bzip2{"bzip2.bin", "x", ZipMethod::Stored};
  bzip2.method_code = 12;
  auto zip = ZipArchive::open_bytes(JarBuilder()
                                        .add("META-INF/", "", ZipMethod::Stored)
                                        .add("big.bin", std::string(1000, 'b'))
                                        .add(link)
                                        .add(plain)
                                        .add(wrong_crc)
                                        .add(long_claim)
                                        .add(bzip2)
                                        .bytes());
  ASSERT_TRUE(zip);
  // Entry indices follow the order of add: 0 folder, 1 big, 2 link, 3 plain, 4 crc, 5 long, 6
  // method.
  ASSERT_EQ(zip->entry_count(), 7u);

  EXPECT_TRUE(zip->entry_info(0)->directory);
  EXPECT_FALSE(zip->entry_info(1)->directory);
  EXPECT_EQ(zip->entry_info(1)->size, 1000u);
  EXPECT_TRUE(zip->entry_info(2)->symlink);
  EXPECT_FALSE(zip->entry_info(3)->symlink);
  EXPECT_EQ(zip->read(*zip->find("lib/libfoo.so"), 100), "libfoo.so.1");

  EXPECT_EQ(zip->read(1, 1000), std::string(1000, 'b'));
  // The cap is inclusive: 1000 bytes pass a cap of 1000, but a cap of 999 gives TooLarge.
  EXPECT_EQ(zip->read(1, 999).error().kind, Kind::TooLarge);
  EXPECT_EQ(zip->read(4, 100).error().kind, Kind::Damaged);
  EXPECT_EQ(zip->read(5, 100).error().kind, Kind::Damaged);
  EXPECT_EQ(zip->read(6, 100).error().kind, Kind::Unsupported);
  // Index 7 is one past the seven entries, so entry_info is empty.
  EXPECT_FALSE(zip->entry_info(7));
}

TEST(ZipArchive, OpensOnlyRegularFilesHoldingAnArchive) {
  testing::TempDir dir;
  auto jar = JarBuilder().add("a.txt", "a").write(dir.path() / "a.jar");
  auto opened = ZipArchive::open_file(jar);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->read(*opened->find("a.txt"), 10), "a");

  EXPECT_EQ(ZipArchive::open_file(dir.path() / "missing.jar").error().kind, ZipOpenError::Kind::Io);
  // A folder is reported as NotAnArchive, not as an I/O error.
  EXPECT_EQ(ZipArchive::open_file(dir.path()).error().kind, ZipOpenError::Kind::NotAnArchive);
  EXPECT_FALSE(ZipArchive::open_bytes("not a zip"));
}

}  // namespace
}  // namespace brask::shared
