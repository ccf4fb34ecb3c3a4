#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace brask::shared {

enum class DigestKind { Sha1, Sha256, Sha512 };

// A running SHA-1, SHA-256 or SHA-512 digest (FIPS 180-4). OpenSSL picks the fastest code the
// processor has (SHA extensions, AVX2), which is why files are never hashed by hand.
class Digest {
 public:
  explicit Digest(DigestKind kind);
  ~Digest();
  Digest(Digest&& other) noexcept;
  Digest& operator=(Digest&& other) noexcept;
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;

  DigestKind kind() const { return kind_; }
  void update(std::string_view bytes);
  // Ends the digest: lowercase hexadecimal, two digits per byte. Further updates are ignored.
  std::string finish_hex();
  // Ends the digest: its bytes.
  std::string finish_bytes();

 private:
  struct Context;
  DigestKind kind_;
  std::unique_ptr<Context> context_;
};

// The digest of a whole file, read in large sequential pieces. Anything but a regular file (a
// folder, a pipe) fails with `std::errc::invalid_argument` before it is read.
std::expected<std::string, std::error_code> digest_file(const std::filesystem::path& path,
                                                        DigestKind kind);

}  // namespace brask::shared
