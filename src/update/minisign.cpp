/*
 * Reads, checks and writes the text files of the minisign tool over libsodium. Keys and signatures
 * are base64 lines that hold a two-byte algorithm tag, an eight-byte key id and then the key or
 * signature bytes. A signature file has four lines: an untrusted comment, the signature, a trusted
 * comment, and a global signature over the signature bytes followed by the trusted comment text.
 * sign and verify build these byte strings in the same order, and each of them and
 * generate_key_pair first runs sodium_ready.
 */
#include "update/minisign.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "shared/base64.hpp"

namespace brask::update::minisign {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr std::string_view kEd25519 = "Ed";
constexpr std::string_view kPrehashed = "ED";

// Only trailing spaces and tabs are removed; leading ones stay.
std::string_view trimmed(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  return line;
}

// Lines without their line ends; blanks stay, since a trusted comment is signed with them.
std::vector<std::string_view> lines_of(std::string_view text) {
  // "" gives no lines and "a\r\n\r\n" gives ["a"]; blank lines between other lines stay and count
  // toward the line checks.
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (!out.empty() && trimmed(out.back()).empty()) out.pop_back();
  return out;
}

const unsigned char* bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

std::string key_id_text(const KeyId& id) {
  // The tools print the id as a little-endian number in upper-case hex.
  std::uint64_t n = 0;
  // Walks from the last byte to the first, so byte 0 lands lowest: bytes 01 00 00 00 00 00 00 00
  // print as "0000000000000001".
  for (size_t i = id.size(); i-- > 0;) n = (n << 8) | id[i];
  return fmt::format("{:016X}", n);
}

std::array<unsigned char, 64> blake2b_512(std::string_view data) {
  std::array<unsigned char, 64> hash{};
  // An unkeyed 64-byte BLAKE2b hash; the "ED" form signs this hash instead of the data.
  crypto_generichash(hash.data(), hash.size(), bytes(data), data.size(), nullptr, 0);
  return hash;
}

// libsodium picks its implementations once; safe to call from any thread.
void sodium_ready() {
  // The static makes sodium_init run once per process, however many calls come.
  static const int ready = sodium_init();
  (void)ready;
}

}  // namespace

std::expected<PublicKey, std::string> parse_public_key(std::string_view text) {
  auto lines = lines_of(text);
  // The comment line is optional; once it is removed, exactly one line, the base64 key, must
  // remain.
  if (!lines.empty() && lines.front().starts_with(kUntrusted)) lines.erase(lines.begin());
  if (lines.size() != 1) return std::unexpected("the public key is not a minisign public key");
  auto raw = shared::base64_decode(trimmed(lines.front()));
  // 42 bytes: two for the algorithm, eight for the key id and 32 for the Ed25519 key.
  if (!raw || raw->size() != 2 + 8 + 32) {
    return std::unexpected("the public key is not valid base64 of a minisign key");
  }
  // Keys accept only "Ed"; "ED" appears only as a signature tag.
  if (std::string_view(*raw).substr(0, 2) != kEd25519) {
    return std::unexpected("the public key is not an Ed25519 minisign key");
  }
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

std::expected<void, std::string> verify(const PublicKey& key, std::string_view data,
                                        std::string_view signature_text) {
  sodium_ready();
  auto lines = lines_of(signature_text);
  // The first and third lines must carry the comment headers; the second and fourth hold the
  // base64 signature and global signature.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return std::unexpected("the signature is not a minisign signature");
  }
  auto raw = shared::base64_decode(trimmed(lines[1]));
  auto global = shared::base64_decode(trimmed(lines[3]));
  // The signature line must decode to 74 bytes (tag, key id, 64 signature bytes) and the global
  // line to exactly 64.
  if (!raw || raw->size() != 2 + 8 + 64 || !global || global->size() != 64) {
    return std::unexpected("the signature is not valid base64 of a minisign signature");
  }
  auto algorithm = std::string_view(*raw).substr(0, 2);
  if (algorithm != kEd25519 && algorithm != kPrehashed) {
    return std::unexpected("the signature uses an unknown algorithm");
  }
  KeyId id;
  std::memcpy(id.data(), raw->data() + 2, 8);
  // The key id is compared before any cryptography, so a signature from another key gets its own
  // message naming both ids.
  if (id != key.key_id) {
    return std::unexpected(fmt::format("the signature was made with key {}, not with key {}",
                                       key_id_text(id), key_id_text(key.key_id)));
  }
  const auto* signature = bytes(*raw) + 10;
  int bad;
  if (algorithm == kPrehashed) {
    auto hash = blake2b_512(data);
    bad = crypto_sign_verify_detached(signature, hash.data(), hash.size(), key.key.data());
  } else {
    bad = crypto_sign_verify_detached(signature, bytes(data), data.size(), key.key.data());
  }
  // crypto_sign_verify_detached returns 0 on success; any other value fails here.
  if (bad) return std::unexpected("the signature does not match the data");
  // The trusted comment is signed together with the signature, so it cannot be swapped.
  std::string signed_comment(reinterpret_cast<const char*>(signature), 64);
  // The comment is taken after the header without trimming, since trailing blanks are part of what
  // was signed.
  signed_comment += lines[2].substr(kTrusted.size());
  // This check runs only after the data signature passes, so when both the data and the comment
  // are wrong the data is reported.
  if (crypto_sign_verify_detached(bytes(*global), bytes(signed_comment), signed_comment.size(),
                                  key.key.data()) != 0) {
    return std::unexpected("the trusted comment of the signature does not match");
  }
  return {};
}

// The key id is random, and the secret key gets the same id so that its signatures name the public
// key that verifies them.
KeyPair generate_key_pair() {
  sodium_ready();
  KeyPair pair;
  crypto_sign_keypair(pair.public_key.key.data(), pair.secret_key.key.data());
  randombytes_buf(pair.public_key.key_id.data(), pair.public_key.key_id.size());
  pair.secret_key.key_id = pair.public_key.key_id;
  return pair;
}

// Produces the two lines that parse_public_key reads back, with the id in the same hex as verify's
// messages.
std::string public_key_file(const PublicKey& key) {
  std::string raw(kEd25519);
  raw.append(reinterpret_cast<const char*>(key.key_id.data()), key.key_id.size());
  raw.append(reinterpret_cast<const char*>(key.key.data()), key.key.size());
  return fmt::format("untrusted comment: minisign public key {}\n{}\n", key_id_text(key.key_id),
                     shared::base64_encode(raw));
}

// Produces the four lines that verify expects, each ending in a newline.
std::string sign(const SecretKey& key, std::string_view data, std::string_view trusted_comment,
                 bool prehashed) {
  sodium_ready();
  std::array<unsigned char, 64> signature{};
  if (prehashed) {
    auto hash = blake2b_512(data);
    crypto_sign_detached(signature.data(), nullptr, hash.data(), hash.size(), key.key.data());
  } else {
    crypto_sign_detached(signature.data(), nullptr, bytes(data), data.size(), key.key.data());
  }
  std::string raw(prehashed ? kPrehashed : kEd25519);
  raw.append(reinterpret_cast<const char*>(key.key_id.data()), key.key_id.size());
  raw.append(reinterpret_cast<const char*>(signature.data()), signature.size());

  // The global signature covers these 64 signature bytes followed by the comment, the same string
  // that verify rebuilds.
  std::string signed_comment(reinterpret_cast<const char*>(signature.data()), signature.size());
  signed_comment += trusted_comment;
  std::array<unsigned char, 64> global{};
  crypto_sign_detached(global.data(), nullptr, bytes(signed_comment), signed_comment.size(),
                       key.key.data());
  return fmt::format(
      "untrusted comment: signature from minisign secret key\n{}\ntrusted comment: {}\n{}\n",
      shared::base64_encode(raw), trusted_comment,
      shared::base64_encode(std::string_view(reinterpret_cast<const char*>(global.data()), 64)));
}

}  // namespace brask::update::minisign
