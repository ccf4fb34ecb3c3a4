#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace brask::shared {

// Secrets at rest (sign-in tokens) are sealed with XChaCha20-Poly1305 under a per-user key, so
// that a copied settings or account file does not hand out the user's sessions. The key is
// 32 random bytes in `kProtectKeyFile` of the data root, mode 0600, made on first use.
inline constexpr std::string_view kProtectKeyFile = "protect.key";
// A sealed value is written "protected:v1:<base64 of nonce and ciphertext>"; no token of the
// sign-in services starts so, which tells a sealed value from a plain one.
inline constexpr std::string_view kProtectedPrefix = "protected:v1:";

bool is_protected(std::string_view value);

// Seals a secret with the key in `key_folder`, creating the key when there is none. A key file
// of the wrong size is moved aside (`<name>.corrupt-<unix seconds>`) and replaced. The error is
// a text saying what failed.
std::expected<std::string, std::string> protect(std::string_view secret,
                                                const std::filesystem::path& key_folder);

// Opens a sealed value with the key in `key_folder`. Fails, and never makes a key, when the value
// is not sealed, the key is missing or damaged, or the value was sealed under another key.
std::expected<std::string, std::string> unprotect(std::string_view value,
                                                  const std::filesystem::path& key_folder);

}  // namespace brask::shared
