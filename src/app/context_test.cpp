#include "app/context.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "app/capabilities.hpp"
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

// A binding whose command the list leaves out would be refused in every call the page makes.
TEST(Context, GrantsEveryCommandTheBindingsCall) {
  auto granted = capability_list();
  const std::regex command(R"('(plugin:[a-z-]+\|[a-z_]+)')");
  size_t seen = 0;
  for (const auto& file : std::filesystem::directory_iterator(BRASK_UI_DIR "/src/bindings")) {
    std::ifstream in(file.path());
    std::stringstream text;
    text << in.rdbuf();
    std::string source = text.str();
    for (std::sregex_iterator it(source.begin(), source.end(), command), end; it != end; ++it) {
      ++seen;
      EXPECT_TRUE(granted.contains((*it)[1].str()))
          << (*it)[1].str() << " of " << file.path().filename().string();
    }
  }
  EXPECT_GT(seen, 0u) << "no bindings found";
  // Shell commands that would open another page or move the window where the page never does
  // stay refused.
  for (const char* key : {"plugin:window|set_size", "plugin:webview|create_webview",
                          "plugin:webview|internal_toggle_devtools"}) {
    EXPECT_FALSE(granted.contains(key)) << key;
  }
}

}  // namespace
}  // namespace brask::app
