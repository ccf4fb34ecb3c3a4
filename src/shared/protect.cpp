/*
 * Seals and opens secrets with libsodium's XChaCha20-Poly1305 under a key kept in a file in the
 * given folder. `protect` gets the key from `load_or_create_key`, which reads it, makes one when
 * it is missing, or moves a damaged file aside and makes a new one. `unprotect` only reads the
 * key, so it never creates one. Reading and creating the key hold `key_mutex`, and creation links
 * the new file into place so that racing processes end up sharing one key. The output is the
 * prefix plus base64 of the nonce followed by the ciphertext and tag, all bound to
 * `kAssociatedData`.
 */
#include "shared/protect.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sodium.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

#include "shared/base64.hpp"
#include "shared/files.hpp"
#include "shared/uuid.hpp"

namespace brask::shared {
namespace {

using Key = std::array<unsigned char, crypto_aead_xchacha20poly1305_ietf_KEYBYTES>;

// Binds sealed values to their purpose, so a value cannot pass for one sealed elsewhere.
constexpr std::string_view kAssociatedData = "brask protected v1";

// Serialises making the key within the process; `link` serialises it against other processes.
std::mutex key_mutex;

bool init_sodium() {
  // The function-local static runs `sodium_init` once even across threads; every later call
  // returns the stored result.
  static const bool ok = sodium_init() >= 0;
  return ok;
}

std::filesystem::path key_path(const std::filesystem::path& folder) {
  return folder / std::string(kProtectKeyFile);
}

enum class KeyState { Ok, Missing, Damaged, Unreadable };

// `read_file` is capped at the key size, so a longer file shows up as `file_too_large` and counts
// as damaged, just as a shorter one does. Only a missing file reads as Missing; any other error
// reads as Unreadable. The bytes read are wiped after being copied into `key`.
KeyState read_key(const std::filesystem::path& path, Key& key, std::string& why) {
  auto bytes = read_file(path, key.size());
  if (!bytes && bytes.error() == std::errc::file_too_large) {
    why = fmt::format("the key file holds more than {} bytes", key.size());
    return KeyState::Damaged;
  }
  if (!bytes) {
    why = os_error_text(bytes.error());
    return bytes.error() == std::errc::no_such_file_or_directory ? KeyState::Missing
                                                                 : KeyState::Unreadable;
  }
  if (bytes->size() != key.size()) {
    why = fmt::format("the key file holds {} bytes instead of {}", bytes->size(), key.size());
    return KeyState::Damaged;
  }
  std::copy(bytes->begin(), bytes->end(), key.begin());
  sodium_memzero(bytes->data(), bytes->size());
  return KeyState::Ok;
}

// Writes a new key under a temporary name and links it into place, which fails when another
// process made one meanwhile; that key is then used.
std::expected<Key, std::string> create_key(const std::filesystem::path& path) {
  Key key;
  randombytes_buf(key.data(), key.size());
  auto tmp = path;
  // The random suffix keeps concurrent processes from writing the same temporary file.
  tmp += ".tmp-" + random_uuid_v4().substr(0, 8);
  std::string_view bytes(reinterpret_cast<const char*>(key.data()), key.size());
  auto written = atomic_write(tmp, bytes, static_cast<std::filesystem::perms>(0600));
  if (!written) return std::unexpected(os_error_text(written.error()));
  // Unlike a rename, `link` will not replace an existing file; it fails with EEXIST when another
  // process has already put its key there.
  int rc = ::link(tmp.c_str(), path.c_str());
  // errno is saved before `unlink`, which may overwrite it; the temporary name is removed whether
  // or not the link succeeded.
  int err = errno;
  ::unlink(tmp.c_str());
  if (rc != 0 && err != EEXIST) {
    return std::unexpected(os_error_text({err, std::system_category()}));
  }
  if (rc != 0) {
    std::string why;
    // The other process's key is read back and returned instead of the one made here.
    if (read_key(path, key, why) != KeyState::Ok) return std::unexpected(why);
  }
  return key;
}

std::expected<Key, std::string> load_or_create_key(const std::filesystem::path& folder) {
  std::lock_guard lock(key_mutex);
  auto path = key_path(folder);
  Key key;
  std::string why;
  switch (read_key(path, key, why)) {
    case KeyState::Ok:
      return key;
    case KeyState::Missing:
      return create_key(path);
    case KeyState::Damaged: {
      // The Unix time in seconds becomes the suffix of the kept file's name.
      auto now = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
      auto moved = move_aside_corrupt(path, now);
      if (!moved) return std::unexpected(os_error_text(moved.error()));
      return create_key(path);
    }
    case KeyState::Unreadable:
      break;
  }
  return std::unexpected(why);
}

}  // namespace

bool is_protected(std::string_view value) { return value.starts_with(kProtectedPrefix); }

std::expected<std::string, std::string> protect(std::string_view secret,
                                                const std::filesystem::path& key_folder) {
  if (!init_sodium()) return std::unexpected("the cryptography library could not start");
  auto key = load_or_create_key(key_folder);
  if (!key)
    return std::unexpected(fmt::format("could not get the protection key: {}", key.error()));

  constexpr size_t kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
  // Makes room for the 24-byte nonce, a ciphertext as long as the secret, and the 16-byte tag. For
  // example, a 5-byte secret gives 45 bytes, which is 60 base64 characters.
  std::vector<unsigned char> sealed(kNonce + secret.size() +
                                    crypto_aead_xchacha20poly1305_ietf_ABYTES);
  // A fresh random nonce on each call makes two sealings of the same secret differ.
  randombytes_buf(sealed.data(), kNonce);
  unsigned long long sealed_len = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(
      sealed.data() + kNonce, &sealed_len, reinterpret_cast<const unsigned char*>(secret.data()),
      secret.size(), reinterpret_cast<const unsigned char*>(kAssociatedData.data()),
      kAssociatedData.size(), nullptr, sealed.data(), key->data());
  sodium_memzero(key->data(), key->size());
  sealed.resize(kNonce + sealed_len);

  return std::string(kProtectedPrefix) +
         base64_encode({reinterpret_cast<const char*>(sealed.data()), sealed.size()});
}

std::expected<std::string, std::string> unprotect(std::string_view value,
                                                  const std::filesystem::path& key_folder) {
  if (!is_protected(value)) return std::unexpected("the value is not a protected value");
  if (!init_sodium()) return std::unexpected("the cryptography library could not start");
  value.remove_prefix(kProtectedPrefix.size());

  auto decoded = base64_decode(value);
  if (!decoded) return std::unexpected("the protected value is not valid base64");
  const auto* sealed = reinterpret_cast<const unsigned char*>(decoded->data());
  size_t sealed_len = decoded->size();
  constexpr size_t kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
  // 40 bytes is the least that can hold a nonce and a tag around an empty secret.
  if (sealed_len < kNonce + crypto_aead_xchacha20poly1305_ietf_ABYTES) {
    return std::unexpected("the protected value is too short");
  }

  Key key;
  std::string why;
  {
    std::lock_guard lock(key_mutex);
    // This only reads the key, so a missing key fails here without being made.
    if (read_key(key_path(key_folder), key, why) != KeyState::Ok) {
      return std::unexpected(fmt::format("the protection key cannot be read: {}", why));
    }
  }
  std::string plain(sealed_len - kNonce - crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
  unsigned long long plain_len = 0;
  int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(
      reinterpret_cast<unsigned char*>(plain.data()), &plain_len, nullptr, sealed + kNonce,
      sealed_len - kNonce, reinterpret_cast<const unsigned char*>(kAssociatedData.data()),
      kAssociatedData.size(), sealed, key.data());
  sodium_memzero(key.data(), key.size());
  // Any authentication failure, whether from another key or from altered bytes, gives this one
  // message.
  if (rc != 0) return std::unexpected("the protected value was sealed under another key");
  plain.resize(plain_len);
  return plain;
}

}  // namespace brask::shared
