/*
 * Runs the UTF-8 check over a table of well-formed and malformed byte strings, with sequences of
 * one to four bytes on the accepted side.
 */
#include "core/base/utf8.h"

#include <gtest/gtest.h>

namespace vc {
namespace {

TEST(Utf8, AcceptsWellFormedTextOnly) {
  struct Case {
    // Built from plain literals, a view ends at the first zero byte, so a row written this way
    // cannot contain one.
    std::string_view bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"Chapter 1", true},
      {"Stra\xc3\x9f"
       "e",
       true},
      {"\xe2\x82\xac", true},
      {"\xf0\x9f\x8e\x99", true},
      {"\xc3", false},              // cut short
      {"\xc0\xaf", false},          // overlong
      {"\xe0\x80\xaf", false},      // overlong
      {"\xed\xa0\x80", false},      // surrogate
      {"\xf4\x90\x80\x80", false},  // past U+10FFFF
      {"\xff", false},
      {"a\x80", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

}  // namespace
}  // namespace vc
