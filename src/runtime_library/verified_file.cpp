/*
 * Checks library files against a lower-case hex SHA-256 and makes sealed in-memory copies of them
 * for loading. check_library_file digests the file where it lies. read_verified_library copies it
 * piece by piece into a memfd while digesting, seals it on a match, and returns a VerifiedLibrary
 * that owns the descriptor. Both report Io with the system's text or ChecksumMismatch with an
 * empty message.
 */
#include "runtime_library/verified_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "shared/digest.hpp"
#include "shared/files.hpp"

namespace brask::runtime_library {
namespace {

LibraryFileError io_error(const std::error_code& ec) {
  return {LibraryFileError::Kind::Io, shared::os_error_text(ec)};
}

// This must run right after the failing call, before anything else can change errno.
std::error_code last_error() { return {errno, std::generic_category()}; }

std::expected<void, std::error_code> write_all(int fd, std::string_view bytes) {
  // write may take fewer bytes than asked, so the loop goes on from where it stopped and retries
  // when a signal interrupts it.
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(last_error());
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace

std::expected<void, LibraryFileError> check_library_file(const std::filesystem::path& file,
                                                         std::string_view sha256) {
  auto digest = shared::digest_file(file, shared::DigestKind::Sha256);
  if (!digest) return std::unexpected(io_error(digest.error()));
  // This is an exact text comparison, so an upper-case digest is a mismatch.
  if (*digest != sha256)
    return std::unexpected(LibraryFileError{LibraryFileError::Kind::ChecksumMismatch, {}});
  return {};
}

// The moved-from object is left with -1, so its destructor closes nothing.
VerifiedLibrary::VerifiedLibrary(VerifiedLibrary&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), name_(std::move(other.name_)) {}

VerifiedLibrary& VerifiedLibrary::operator=(VerifiedLibrary&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    name_ = std::move(other.name_);
  }
  return *this;
}

VerifiedLibrary::~VerifiedLibrary() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<VerifiedLibrary, LibraryFileError> read_verified_library(
    const std::filesystem::path& file, std::string_view sha256) {
  auto name = file.filename().string();
  int fd = ::memfd_create(name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return std::unexpected(io_error(last_error()));
  // From here on, `copy` owns the descriptor, so every early return below closes it.
  VerifiedLibrary copy(fd, name);
  shared::Digest digest(shared::DigestKind::Sha256);
  size_t copied = 0;
  auto read = shared::read_in_pieces(
      file, [&](std::string_view piece) -> std::expected<void, std::error_code> {
        copied += piece.size();
        // The count is checked before writing, so the piece that crosses the cap is never written
        // and reading stops with file_too_large.
        if (copied > kLibraryFileCap) {
          return std::unexpected(std::make_error_code(std::errc::file_too_large));
        }
        digest.update(piece);
        return write_all(fd, piece);
      });
  if (!read) return std::unexpected(io_error(read.error()));
  // On a mismatch the unsealed memory file is closed by the destructor of `copy`.
  if (digest.finish_hex() != sha256) {
    return std::unexpected(LibraryFileError{LibraryFileError::Kind::ChecksumMismatch, {}});
  }
  // Nothing can change the copy from here on, not even through this descriptor.
  if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    return std::unexpected(io_error(last_error()));
  }
  return copy;
}

}  // namespace brask::runtime_library
