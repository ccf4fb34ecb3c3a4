// Checking a run-time library and loading it from the checked copy, with the two builds of the
// stand-in room library as the files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime_library/library.hpp"
#include "runtime_library/library_download.hpp"
#include "runtime_library/loaded_module.hpp"
#include "runtime_library/verified_file.hpp"
#include "shared/digest.hpp"
#include "support/fake_http.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace brask::runtime_library {
namespace {

// The test below shows that only the kWithVersion build exports kVersionEntry, and that is how the
// two loaded modules are told apart.
const std::filesystem::path kWithVersion = BRASK_QUORREL_STANDIN;
const std::filesystem::path kWithoutVersion = BRASK_QUORREL_STANDIN_WITHOUT_VERSION;
constexpr const char* kVersionEntry = "brask_quorrel_version";

// value() throws when the file cannot be digested, which fails the test.
std::string sha256_of(const std::filesystem::path& file) {
  return shared::digest_file(file, shared::DigestKind::Sha256).value();
}

TEST(LibraryFile, CheckedByTheDigestOfTheWholeFile) {
  testing::TempDir dir;
  auto good = dir / "good.dll";
  std::filesystem::copy_file(kWithVersion, good);
  auto changed = dir / "changed.dll";
  auto bytes = testing::read_text(good);
  // Flipping bit 0x20 of the last byte keeps the size but changes the digest.
  bytes.back() ^= 0x20;
  testing::write_text(changed, bytes);
  // A directory and a FIFO under library names check that non-regular files are Io errors (os
  // error 22).
  std::filesystem::create_directory(dir / "folder.dll");
  ASSERT_EQ(::mkfifo((dir / "pipe.dll").c_str(), 0600), 0);

  const auto digest = sha256_of(good);
  std::string upper = digest;
  // The digest is compared as lower-case text, so the upper-case form of the right digest must be
  // a mismatch.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const LibraryFileError mismatch{LibraryFileError::Kind::ChecksumMismatch, {}};
  struct Case {
    std::filesystem::path file;
    std::string digest;
    std::optional<LibraryFileError> error;
  } cases[] = {
      {good, digest, std::nullopt},
      {changed, digest, mismatch},
      {good, upper, mismatch},
      {dir / "missing.dll", digest,
       LibraryFileError{LibraryFileError::Kind::Io, "No such file or directory (os error 2)"}},
      {dir / "folder.dll", digest,
       LibraryFileError{LibraryFileError::Kind::Io, "Invalid argument (os error 22)"}},
      {dir / "pipe.dll", digest,
       LibraryFileError{LibraryFileError::Kind::Io, "Invalid argument (os error 22)"}},
  };
  // Both the plain check and the copying read must give the same result for each case.
  for (const auto& c : cases) {
    auto checked = check_library_file(c.file, c.digest);
    auto verified = read_verified_library(c.file, c.digest);
    if (c.error) {
      EXPECT_EQ(checked.error(), *c.error) << c.file;
      EXPECT_EQ(verified.error(), *c.error) << c.file;
    } else {
      EXPECT_TRUE(checked) << c.file;
      EXPECT_TRUE(verified) << c.file;
    }
  }
}

TEST(LibraryFile, TheCheckedCopyCannotBeChanged) {
  auto verified = read_verified_library(kWithVersion, sha256_of(kWithVersion));
  ASSERT_TRUE(verified);
  // The seals make writes and truncation fail even through the copy's own descriptor, and the size
  // stays the file's size.
  EXPECT_EQ(::pwrite(verified->fd(), "x", 1, 0), -1);
  EXPECT_EQ(::ftruncate(verified->fd(), 0), -1);
  struct stat st {};
  ASSERT_EQ(::fstat(verified->fd(), &st), 0);
  EXPECT_EQ(static_cast<std::uintmax_t>(st.st_size), std::filesystem::file_size(kWithVersion));
}

TEST(LoadedModule, EachCopyLoadsItselfEvenUnderAReusedDescriptorNumber) {
  // The first copy's descriptor is closed once it is loaded; the second copy is likely to get the
  // same number, and the loader must not hand the first module back for it.
  std::shared_ptr<LoadedModule> first;
  // The first copy goes out of scope at the closing brace, which closes its descriptor while the
  // module stays loaded in `first`.
  int number = -1;
  {
    auto copy = read_verified_library(kWithVersion, sha256_of(kWithVersion));
    ASSERT_TRUE(copy);
    auto loaded = LoadedModule::load(*copy);
    ASSERT_TRUE(loaded) << loaded.error();
    first = *loaded;
    number = copy->fd();
  }
  auto copy = read_verified_library(kWithoutVersion, sha256_of(kWithoutVersion));
  ASSERT_TRUE(copy);
  // If the number is not reused, the test no longer covers the reused-name case, and it fails with
  // that message.
  EXPECT_EQ(copy->fd(), number) << "the test no longer shows a reused number";
  auto second = LoadedModule::load(*copy);
  ASSERT_TRUE(second) << second.error();

  // The first module still has the entry point, while the second must lack it. That proves the
  // second load opened the file that has no version entry.
  EXPECT_TRUE(first->symbol(kVersionEntry));
  auto missing = (*second)->symbol(kVersionEntry);
  ASSERT_FALSE(missing) << "the second load handed back the first module";
  EXPECT_NE(missing.error().find("undefined symbol: brask_quorrel_version"), std::string::npos)
      << missing.error();
}

TEST(LibrarySource, TheEndpointWithThePathsSegments) {
  // Joining keeps a single slash between "base/" and the path and encodes the space as %20.
  LibrarySource source{"no_such_endpoint_name", "http://127.0.0.1:9/base/", "/a/b c/lib.dll"};
  EXPECT_EQ(source.url().value(), "http://127.0.0.1:9/base/a/b%20c/lib.dll");
  // With a file: fallback set, url() gives an error, and download_library logs and skips such a
  // source.
  source.fallback = "file:///etc";
  EXPECT_FALSE(source.url());
}

// A network's sign-in page answered for the library: the source's failure is logged as the web
// page it is (not as a digest mismatch), and the library that was there stays.
TEST(LibraryDownload, ASignInPageForTheLibraryIsLoggedAsOneAndTheOldFileStays) {
  // Proxy variables are cleared for the test's scope so the requests reach the local server.
  testing::ScopedEnv env{testing::ScopedEnv::without_proxies()};
  testing::TempDir dir;
  testing::FakeHttp server;
  // Every GET is answered with the sign-in page, so both sources fail in the same way.
  server.on("GET", "*", testing::FakeReply::sign_in_page());
  RuntimeLibrary library;
  library.file_name = "lib.dll";
  library.folder = "lib";
  library.sha256 = sha256_of(kWithVersion);
  library.sources = {{"no_such_endpoint_name", server.url("/first"), "lib.dll"},
                     {"no_such_endpoint_name", server.url("/second"), "lib.dll"}};
  // A library file is written before the download, so the test can check that a failed try leaves
  // it in place.
  std::filesystem::create_directories(library.folder_path(dir.path()));
  testing::write_text(library.file(dir.path()), "the library before");
  testing::LogCapture logs;
  // A default DownloadState and no stop token: only the sources' failures can end the loop.
  auto result = download_library(library, dir.path(), {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), DownloadFailure::AllSourceFailed);
  // Each source's URL is the server's base, then the source's path, then the file name. Each must
  // be logged exactly once with the Network kind and the web-page message.
  for (const auto& url : {server.url("/first/lib.dll"), server.url("/second/lib.dll")}) {
    EXPECT_EQ(logs.count(log::Level::Warn, "runtime_library",
                         "lib.dll could not be downloaded from " + url +
                             ": Network: the answer for url (" + url +
                             ") is a web page (HTTP status 200 OK), not the expected file: a "
                             "network sign-in page is the likely cause"),
              1u)
        << url;
  }
  // Neither failed source replaced the old file.
  EXPECT_EQ(testing::read_text(library.file(dir.path())), "the library before");
}

}  // namespace
}  // namespace brask::runtime_library
