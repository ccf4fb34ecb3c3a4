// The updater's signature check: a public-key file and a signature file, both from settings or
// the update service, checked against the package's bytes.
//
// Parser sources (for the coverage figure): src/update/minisign.cpp

#include "update/minisign.hpp"

#include <string>

#include "fuzz_target.hpp"

namespace brask::fuzz::minisign_target {

namespace minisign = brask::update::minisign;

// A key and a good signature of the data "package", so mutations start from what verifies.
const minisign::PublicKey& fixed_key() {
  static const minisign::PublicKey key = [] {
    auto pair = minisign::generate_key_pair();
    return pair.public_key;
  }();
  return key;
}

// The input: the key file, a line "--", the signature file, a line "--", the data. A key that
// does not read is replaced by a fixed one, so the signature's reading is reached either way.
int test_one_input(const std::uint8_t* data, std::size_t size) {
  brask::fuzz::InputParts input(brask::fuzz::as_text(data, size));
  auto key_text = input.next("\n--\n");
  auto signature_text = input.next("\n--\n");
  auto signed_data = input.rest();
  auto key = minisign::parse_public_key(key_text);
  (void)minisign::verify(key ? *key : fixed_key(), signed_data, signature_text);
  if (key) (void)minisign::public_key_file(*key);
  return 0;
}

}  // namespace brask::fuzz::minisign_target

BRASK_FUZZ_TARGET(minisign);
