/*
 * Wraps OpenSSL's EVP digests in a streaming hasher. The constructor starts a context with a
 * cached algorithm, update feeds bytes, and one finish call ends it; later updates and finishes do
 * nothing. digest_file streams a regular file through read_in_pieces into a Digest and returns
 * lowercase hex.
 */
#include "shared/digest.hpp"

#include <openssl/evp.h>

#include <array>
#include <utility>
#include <vector>

#include "shared/files.hpp"

namespace brask::shared {
namespace {

const EVP_MD* builtin(DigestKind kind) {
  switch (kind) {
    case DigestKind::Sha1:
      return EVP_sha1();
    case DigestKind::Sha256:
      return EVP_sha256();
    case DigestKind::Sha512:
      return EVP_sha512();
  }
  // Reached only for a value outside the three enumerators; it falls back to SHA-1.
  return EVP_sha1();
}

// The algorithm fetched from the provider once per kind: a digest started from the built-in
// names fetches it anew every time, which costs more than hashing a small file (thousands of
// asset objects are checked per install).
const EVP_MD* algorithm(DigestKind kind) {
  // Indexed by the enumerator's value, so the rows follow the declaration order Sha1, Sha256,
  // Sha512; a failed fetch leaves null and the built-in algorithm is used instead.
  static const std::array<EVP_MD*, 3> fetched = [] {
    std::array<EVP_MD*, 3> out{};
    out[0] = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    out[1] = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    out[2] = EVP_MD_fetch(nullptr, "SHA512", nullptr);
    return out;
  }();
  const EVP_MD* md = fetched[static_cast<size_t>(kind)];
  return md ? md : builtin(kind);
}

std::string to_hex(const unsigned char* bytes, unsigned size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(size * 2, '0');
  for (unsigned i = 0; i < size; ++i) {
    // High nibble first: the byte 0xa5 becomes 'a' then '5'.
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0xf];
  }
  return out;
}

}  // namespace

struct Digest::Context {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Set by finish_bytes, so a second finish returns an empty string instead of ending the context
  // again.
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
  // A moved-from digest has no context and ignores input.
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
  // size comes back as 20, 32 or 64 bytes for SHA-1, SHA-256 and SHA-512.
  EVP_DigestFinal_ex(context_->ctx, out.data(), &size);
  context_->finished = true;
  return std::string(reinterpret_cast<const char*>(out.data()), size);
}

std::expected<std::string, std::error_code> digest_file(const std::filesystem::path& path,
                                                        DigestKind kind) {
  Digest digest(kind);
  // The callback never fails, so only an open or read error stops early, and the partial digest is
  // then dropped.
  auto read = read_in_pieces(path, [&](std::string_view piece) {
    digest.update(piece);
    return std::expected<void, std::error_code>();
  });
  if (!read) return std::unexpected(read.error());
  return digest.finish_hex();
}

}  // namespace brask::shared
