#include "shared/base64.hpp"

#include <gtest/gtest.h>

namespace brask::shared {
namespace {

TEST(Base64, RoundTripsAndRejectsMalformedText) {
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {std::string("\0\xff\x10", 3), "AP8Q"}};
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(c.bytes), c.text);
    EXPECT_EQ(base64_decode(c.text), c.bytes);
    std::string unpadded = c.text.substr(0, c.text.find('='));
    EXPECT_EQ(base64_encode_unpadded(c.bytes), unpadded);
  }
  for (const char* bad : {"Zg", "Zg=", "Z===", "Zm9v!", "Zm9v\n", "Zm 9v"}) {
    EXPECT_FALSE(base64_decode(bad)) << bad;
  }
}

}  // namespace
}  // namespace brask::shared
