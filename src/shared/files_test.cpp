#include "shared/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.hpp"

namespace brask::shared {
namespace {

TEST(Files, AtomicWriteReplacesWholeAndSetsMode) {
  testing::TempDir dir;
  auto path = dir / "store.json";
  testing::write_text(path, "old content that is longer");
  ASSERT_TRUE(atomic_write(path, "new", static_cast<std::filesystem::perms>(0600)));
  EXPECT_EQ(testing::read_text(path), "new");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(Files, AtomicWriteFailureKeepsWhatWasThere) {
  testing::TempDir dir;
  // A folder in the store's place cannot be replaced by a file: the write fails, the folder and
  // its content stay, and no temporary file is left behind.
  testing::write_text(dir / "store.json" / "inner", "kept");
  EXPECT_FALSE(atomic_write(dir / "store.json", "new"));
  EXPECT_EQ(testing::read_text(dir / "store.json" / "inner"), "kept");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  EXPECT_FALSE(atomic_write(dir / "missing-folder" / "store.json", "new"));
}

TEST(Files, PendingFileAppearsOnlyOnCommit) {
  testing::TempDir dir;
  auto path = dir / "lib.jar";
  const auto mode = static_cast<std::filesystem::perms>(0644);
  testing::write_text(path, "old");
  {
    auto part = PendingFile::open_at(dir / "lib.jar.part", mode);
    ASSERT_TRUE(part);
    ASSERT_TRUE(part->write("half"));
    EXPECT_EQ(testing::read_text(path), "old");
  }
  // Dropped without commit: the partial file is gone, the old one untouched.
  EXPECT_FALSE(std::filesystem::exists(dir / "lib.jar.part"));
  EXPECT_EQ(testing::read_text(path), "old");

  testing::write_text(dir / "lib.jar.part", "stale leftover of an earlier run");
  auto part = PendingFile::open_at(dir / "lib.jar.part", mode);
  ASSERT_TRUE(part);
  ASSERT_TRUE(part->write("new"));
  ASSERT_TRUE(part->commit(path));
  EXPECT_EQ(testing::read_text(path), "new");
  EXPECT_FALSE(std::filesystem::exists(dir / "lib.jar.part"));

  // A leftover that is a link must not lead the writing anywhere else.
  testing::write_text(dir / "elsewhere", "not ours");
  std::filesystem::create_symlink(dir / "elsewhere", dir / "lib.jar.part");
  auto linked = PendingFile::open_at(dir / "lib.jar.part", mode);
  ASSERT_TRUE(linked);
  ASSERT_TRUE(linked->write("newer"));
  ASSERT_TRUE(linked->commit(path));
  EXPECT_EQ(testing::read_text(dir / "elsewhere"), "not ours");
  EXPECT_EQ(testing::read_text(path), "newer");
  EXPECT_FALSE(std::filesystem::is_symlink(path));
}

TEST(Files, MoveAsideKeepsEveryCopy) {
  testing::TempDir dir;
  auto path = dir / "config.toml";
  testing::write_text(path, "first");
  auto first = move_aside_corrupt(path, 1700000000);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->filename(), "config.toml.corrupt-1700000000");
  testing::write_text(path, "second");
  auto second = move_aside_corrupt(path, 1700000000);
  ASSERT_TRUE(second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(testing::read_text(*first), "first");
  EXPECT_EQ(testing::read_text(*second), "second");
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(Files, ReadRegularFileRefusesWhatIsNotAStoreOfOurs) {
  testing::TempDir dir;
  auto file = dir / "store.json";
  testing::write_text(file, "0123456789");
  EXPECT_EQ(read_regular_file(file, 10), "0123456789");
  EXPECT_EQ(read_regular_file(file, 9).error(), std::errc::file_too_large);
  EXPECT_EQ(read_regular_file(dir.path(), 10).error(), std::errc::invalid_argument);
  auto pipe = dir / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // Refused at once: no writer is waited for.
  EXPECT_EQ(read_regular_file(pipe, 10).error(), std::errc::invalid_argument);
  EXPECT_EQ(read_regular_file(dir / "gone", 10).error(), std::errc::no_such_file_or_directory);
}

TEST(Files, OsErrorTextNamesTheCode) {
  auto missing = read_file("/nonexistent/brask/file");
  ASSERT_FALSE(missing);
  EXPECT_EQ(os_error_text(missing.error()), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace brask::shared
