#include "app/context.hpp"

#include <gtest/gtest.h>

#include "http/url.hpp"
#include "shared/base64.hpp"
#include "update/minisign.hpp"

namespace brask::app {
namespace {

// A built-in key that is not a minisign key would make every update fail its signature check.
TEST(Context, UpdaterSectionHoldsAMinisignKeyAndAnHttpsEndpoint) {
  auto context = generate_context();
  auto key_file = shared::base64_decode(context.updater.pubkey);
  ASSERT_TRUE(key_file);
  auto key = update::minisign::parse_public_key(*key_file);
  EXPECT_TRUE(key) << key.error();

  ASSERT_EQ(context.updater.endpoints.size(), 1u);
  EXPECT_EQ(context.updater.endpoints[0],
            std::string(kUpdateBaseUrl) + "/v1/stable/{{target}}/{{arch}}/{{current_version}}");
  EXPECT_EQ(http::parse_absolute_url(kUpdateBaseUrl)->scheme, "https");
}

}  // namespace
}  // namespace brask::app
