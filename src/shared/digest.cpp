#include "shared/digest.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>
#include <vector>

#include "shared/files.hpp"

namespace brask::shared {
namespace {

const EVP_MD* algorithm(DigestKind kind) {
  switch (kind) {
    case DigestKind::Sha1:
      return EVP_sha1();
    case DigestKind::Sha256:
      return EVP_sha256();
    case DigestKind::Sha512:
      return EVP_sha512();
  }
  return EVP_sha1();
}

std::string to_hex(const unsigned char* bytes, unsigned size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(size * 2, '0');
  for (unsigned i = 0; i < size; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0xf];
  }
  return out;
}

// Large enough that one read per piece keeps the disk and the hash busy, small enough to stay
// in the cache of a core.
constexpr size_t kFilePiece = 256 * 1024;

}  // namespace

struct Digest::Context {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool finished = false;
  ~Context() { EVP_MD_CTX_free(ctx); }
};

Digest::Digest(DigestKind kind) : kind_(kind), context_(std::make_unique<Context>()) {
  EVP_DigestInit_ex(context_->ctx, algorithm(kind), nullptr);
}

Digest::~Digest() = default;
Digest::Digest(Digest&& other) noexcept = default;
Digest& Digest::operator=(Digest&& other) noexcept = default;

void Digest::update(std::string_view bytes) {
  if (!context_ || context_->finished || bytes.empty()) return;
  EVP_DigestUpdate(context_->ctx, bytes.data(), bytes.size());
}

std::string Digest::finish_hex() {
  if (!context_ || context_->finished) return {};
  std::string bytes = finish_bytes();
  return to_hex(reinterpret_cast<const unsigned char*>(bytes.data()),
                static_cast<unsigned>(bytes.size()));
}

std::string Digest::finish_bytes() {
  if (!context_ || context_->finished) return {};
  std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
  unsigned size = 0;
  EVP_DigestFinal_ex(context_->ctx, out.data(), &size);
  context_->finished = true;
  return std::string(reinterpret_cast<const char*>(out.data()), size);
}

std::expected<std::string, std::error_code> digest_file(const std::filesystem::path& path,
                                                        DigestKind kind) {
  auto last_error = [] { return std::error_code(errno, std::system_category()); };
  auto opened = open_regular_file(path);
  if (!opened) return std::unexpected(opened.error());
  int fd = *opened;
  auto result = [&]() -> std::expected<std::string, std::error_code> {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    Digest digest(kind);
    thread_local std::vector<char> buffer(kFilePiece);
    for (;;) {
      ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(last_error());
      }
      if (n == 0) break;
      digest.update(std::string_view(buffer.data(), static_cast<size_t>(n)));
    }
    return digest.finish_hex();
  }();
  ::close(fd);
  return result;
}

}  // namespace brask::shared
