/*
 * Checks each digest kind against known values for "abc", both fed in pieces with an empty piece
 * between them and read from a file, and checks the errors digest_file returns for a folder and a
 * missing path.
 */
#include "shared/digest.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace brask::shared {
namespace {

TEST(Digest, PublishedVectorsInPiecesAndWholeFiles) {
  struct Case {
    DigestKind kind;
    const char* abc;
  } cases[] = {
      {DigestKind::Sha1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {DigestKind::Sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {DigestKind::Sha512,
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3f"
       "eebbd454d4423643ce80e2a9ac94fa54ca49f"},
  };
  testing::TempDir dir;
  testing::write_text(dir / "abc", "abc");
  for (const auto& c : cases) {
    Digest digest(c.kind);
    digest.update("a");
    // An empty piece must leave the digest unchanged.
    digest.update("");
    digest.update("bc");
    EXPECT_EQ(digest.finish_hex(), c.abc);
    auto file = digest_file(dir / "abc", c.kind);
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, c.abc);
  }
  // A digest finished without any input still yields a full-length SHA-1 value.
  EXPECT_EQ(Digest(DigestKind::Sha1).finish_hex(), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(Digest, OnlyRegularFilesAreRead) {
  testing::TempDir dir;
  auto folder = digest_file(dir.path(), DigestKind::Sha1);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), std::make_error_code(std::errc::invalid_argument));
  // A missing path fails at open with the system's own errno, not invalid_argument.
  auto missing = digest_file(dir / "missing", DigestKind::Sha1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().value(), ENOENT);
}

}  // namespace
}  // namespace brask::shared
