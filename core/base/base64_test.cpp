#include "core/base/base64.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace vc {
namespace {

std::string encoded(std::string_view text) {
  const std::vector<uint8_t> bytes(text.begin(), text.end());
  return base64_encode(bytes);
}

TEST(Base64, TheStandardAlphabetPadded) {
  // RFC 4648's test vectors, and bytes that use the last two characters.
  const struct {
    std::string_view text;
    std::string_view base64;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"},
               {"\xfb\xff\xbf", "+/+/"}};
  for (const auto& c : cases) EXPECT_EQ(encoded(c.text), c.base64) << c.text;
}

}  // namespace
}  // namespace vc
