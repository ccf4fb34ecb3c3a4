// What an authentication server of the Yggdrasil protocol hands the launcher besides its JSON
// replies (those are in `signin_replies`): the API root the user typed, from which every
// endpoint address is built, and the "textures" property of a game profile (Base64 of a JSON
// document), whose texture map the launcher reads and writes back. An endpoint must reach the
// very server the root names, since whether a password may travel is decided on the root; a
// texture map written into a property must read back the same.
//
// Parser sources (for the coverage figure): src/account/yggdrasil/api_root.cpp
//   src/account/yggdrasil/textures.cpp

#include <cstdio>
#include <cstdlib>
#include <string>

#include "account/yggdrasil/api_root.hpp"
#include "account/yggdrasil/textures.hpp"
#include "fuzz_target.hpp"
#include "http/url.hpp"
#include "shared/base64.hpp"

namespace brask::fuzz::yggdrasil_target {

using namespace brask::account::yggdrasil;

[[noreturn]] void fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

void api_root(std::string_view text) {
  auto root = parse_api_root(text);
  if (!root) return;
  (void)is_loopback_host(root->host);
  brask::shared::Uuid uuid{};
  for (const auto& endpoint :
       {endpoint_url(*root, {"authserver", "authenticate"}), yggdrasil_profile_url(*root, uuid)}) {
    auto url = brask::http::parse_absolute_url(endpoint);
    if (!url) fail("an endpoint of the root is no URL", endpoint);
    if (url->scheme != root->scheme || url->host != root->host) {
      fail("an endpoint leads to another server than its root", endpoint);
    }
  }
}

void textures(std::string_view value) {
  auto map = read_profile_textures(value);
  auto written = replace_profile_textures(value, map ? *map : TextureMap{});
  if (!written || !map) return;
  auto again = read_profile_textures(*written);
  if (!again || *again != *map) fail("a texture map does not read back the same", *written);
}

// The input: a byte choosing the API root, the property value, or its document (encoded in
// Base64 by the target, so that mutations reach the JSON), then its text.
int test_one_input(const std::uint8_t* data, std::size_t size) {
  brask::fuzz::InputParts input(brask::fuzz::as_text(data, size));
  switch (input.choice() % 3) {
    case 0:
      api_root(input.rest());
      break;
    case 1:
      textures(input.rest());
      break;
    default:
      textures(brask::shared::base64_encode(input.rest()));
      break;
  }
  return 0;
}

}  // namespace brask::fuzz::yggdrasil_target

BRASK_FUZZ_TARGET(yggdrasil);
