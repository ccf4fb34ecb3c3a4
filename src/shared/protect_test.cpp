/*
 * Exercises sealing and opening in temporary folders. It covers a round trip that makes the key
 * once with mode 0600, and refusals of plain, malformed, short, altered and foreign values that
 * leave a missing key uncreated. It also covers the replacement of a key file of the wrong size.
 */
#include "shared/protect.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.hpp"

namespace brask::shared {
namespace {

namespace fs = std::filesystem;

TEST(Protect, SealsUnderAKeyMadeOnFirstUseAndOpensAgain) {
  testing::TempDir dir;
  auto sealed = protect("M.C123_refresh-token", dir.path());
  ASSERT_TRUE(sealed) << sealed.error();
  EXPECT_TRUE(sealed->starts_with("protected:v1:"));
  EXPECT_TRUE(is_protected(*sealed));
  // The secret must not show through in the sealed text.
  EXPECT_EQ(sealed->find("M.C123"), std::string::npos);

  auto key = dir / "protect.key";
  EXPECT_EQ(fs::file_size(key), 32u);
  struct stat st {};
  ASSERT_EQ(::stat(key.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto again = protect("M.C123_refresh-token", dir.path());
  ASSERT_TRUE(again);
  EXPECT_NE(*again, *sealed) << "every sealing takes a fresh nonce";
  EXPECT_EQ(unprotect(*sealed, dir.path()), "M.C123_refresh-token");
  EXPECT_EQ(unprotect(*again, dir.path()), "M.C123_refresh-token");
  // An empty secret round-trips as well.
  EXPECT_EQ(unprotect(*protect("", dir.path()), dir.path()), "");
  EXPECT_EQ(fs::file_size(key), 32u) << "the key is made once";
}

TEST(Protect, RefusesWhatItCannotOpenAndNeverMakesAKeyForIt) {
  testing::TempDir dir, other;
  auto sealed = protect("token", dir.path());
  ASSERT_TRUE(sealed);

  EXPECT_FALSE(unprotect("token", dir.path()));  // plain
  EXPECT_FALSE(unprotect("protected:v1:not base64!", dir.path()));
  // "AAAA" decodes to three bytes, below the 40 a sealed value needs.
  EXPECT_FALSE(unprotect("protected:v1:AAAA", dir.path()));  // too short
  std::string tampered = *sealed;
  // Swapping one base64 character near the end alters the sealed bytes, so authentication fails.
  tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(unprotect(tampered, dir.path()));

  auto lost = unprotect(*sealed, other.path());
  ASSERT_FALSE(lost);
  EXPECT_NE(lost.error().find("key"), std::string::npos) << lost.error();
  // The failed open leaves `other` without a key file.
  EXPECT_FALSE(fs::exists(other / "protect.key"));

  ASSERT_TRUE(protect("x", other.path()));
  EXPECT_FALSE(unprotect(*sealed, other.path())) << "sealed under another key";
}

TEST(Protect, ADamagedKeyIsKeptAsideAndReplaced) {
  testing::TempDir dir;
  // Five bytes instead of 32 count as a damaged key.
  testing::write_text(dir / "protect.key", "short");
  auto sealed = protect("token", dir.path());
  ASSERT_TRUE(sealed) << sealed.error();
  EXPECT_EQ(fs::file_size(dir / "protect.key"), 32u);
  size_t kept = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    if (e.path().filename().string().starts_with("protect.key.corrupt-")) {
      ++kept;
      EXPECT_EQ(testing::read_text(e.path()), "short");
    }
  }
  EXPECT_EQ(kept, 1u);
  EXPECT_EQ(unprotect(*sealed, dir.path()), "token");

  // The folder does not exist, so no key can be written there and sealing fails.
  EXPECT_FALSE(protect("token", dir / "missing-folder"));
}

}  // namespace
}  // namespace brask::shared
