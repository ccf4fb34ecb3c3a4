#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

// Detached signatures in the format of the minisign tool (Ed25519 keys; "ED" signatures over
// the BLAKE2b-512 hash of the data, legacy "Ed" signatures over the data itself; a global
// signature over the signature and its trusted comment). Written by hand over libsodium:
// Debian ships the minisign program, not a library.
namespace brask::update::minisign {

using KeyId = std::array<unsigned char, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<unsigned char, 32> key{};
};

struct SecretKey {
  KeyId key_id{};
  std::array<unsigned char, 64> key{};  // libsodium's form: seed followed by the public key
};

struct KeyPair {
  PublicKey public_key;
  SecretKey secret_key;
};

// Reads the text of a public-key file ("untrusted comment: ..." then the key in base64); a
// bare base64 key line is read too.
std::expected<PublicKey, std::string> parse_public_key(std::string_view text);

// Checks the text of a signature file against the data: the key id must be the key's, the
// signature must match the data and the global signature its trusted comment.
std::expected<void, std::string> verify(const PublicKey& key, std::string_view data,
                                        std::string_view signature_text);

// Making keys and signatures, for release tooling and tests.
KeyPair generate_key_pair();
// The two-line public-key file.
std::string public_key_file(const PublicKey& key);
// The four-line signature file; `prehashed` chooses "ED" over the legacy "Ed".
std::string sign(const SecretKey& key, std::string_view data, std::string_view trusted_comment,
                 bool prehashed = true);

}  // namespace brask::update::minisign
