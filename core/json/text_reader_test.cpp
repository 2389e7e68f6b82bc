/*
 * Checks the reader by the exact text of its failures, by the values it builds and by how deep it
 * lets containers nest. Most cases go in through parse_content, which drives the reader and yields
 * a node or an error; the skipping test uses a TextReader directly. The tables pair an input with
 * its full expected message, so a changed wording or column in the reader shows up here.
 */
#include "core/json/text_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/json/json_testing.h"
#include "core/json/node.h"

namespace vc {
namespace {

// Folds success and failure into one string, so a single comparison covers the message, the line
// and the column.
std::string failure(std::string_view text) {
  auto node = parse_content(text);
  return node ? "ok" : node.error().text();
}

using JsonCase = json_testing::Case;

// Columns count bytes up to and including the offending one, starting again after each newline. At
// the end of the input nothing more is counted, which is why the empty text fails at column 0 and
// "[1,2" at column 4.
TEST(TextReader, SyntaxFailuresCarryTheirPosition) {
  const JsonCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"[tru]", "expected ident at line 1 column 5"},
      {"x", "expected value at line 1 column 1"},
      {"+1", "expected value at line 1 column 1"},
      {"[,1]", "expected value at line 1 column 2"},
      {"\"a\\x\"", "invalid escape at line 1 column 4"},
      {"\"\\u12zz\"", "invalid escape at line 1 column 7"},
      {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"[1e400]", "number out of range at line 1 column 6"},
      // Digit runs read a word at a time, ending past the first word.
      {"1234567890.x", "invalid number at line 1 column 12"},
      {"1.2345678901e+x", "invalid number at line 1 column 15"},
      {"[0.12345678901234567e", "EOF while parsing a value at line 1 column 21"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"a\x01\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},
      // Past a first run of eight plain bytes.
      {"\"abcdefghij\x01\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 12"},
      {"\"abcdefghijklmnop\xff\"", "invalid unicode code point at line 1 column 18"},
      {"\"abcdefghijklmnop", "EOF while parsing a string at line 1 column 17"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,2:3}", "key must be a string at line 1 column 8"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1 , }", "trailing comma at line 1 column 10"},
      {"1 x", "trailing characters at line 1 column 3"},
      {"[\n1,\n  x]", "expected value at line 3 column 3"},
      {"\xef\xbb\xbf{}", "expected value at line 1 column 1"},
      {"/* no */ 1", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    // Adds the input to any failure message, since the loop reports the same source line for every
    // case.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(failure(c.text), c.expected);
  }
}

// The first loop only asks whether a text is accepted; the comparisons after it check what the
// escapes turn into.
TEST(TextReader, AcceptsTheJsonGrammar) {
  for (std::string_view text :
       {"null", " true ", "false", "0", "-0.0e-0", "1E+2", "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\"",
        "\"\\ud83d\\ude00\"", "\"\xc3\xa9\xf0\x9f\x98\x80\"", "[]", "{}", "[{\"a\":[]},{}]",
        "\t\r\n[1]\n"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(failure(text), "ok");
  }
  // The surrogate pair must become one four-byte sequence, F0 9F 98 80, not two three-byte ones.
  EXPECT_EQ(parse_content("\"\\ud83d\\ude00\\u00e9\"")->as_string(), "\xf0\x9f\x98\x80\xc3\xa9");
  EXPECT_EQ(parse_content("\"abcdefgh\\u0041ijklmnop\xc3\xa9qrstuvwx\\\"\"")->as_string(),
            "abcdefghAijklmnop\xc3\xa9qrstuvwx\"");
}

// The cases sit on both sides of each limit: 2^64 - 1 and 2^64, -2^63 and one below it, and 19
// against 20 digits, where read_number changes how it computes the value.
TEST(TextReader, ClassifiesNumbers) {
  struct NumberCase {
    std::string_view text;
    NodeKind kind;
    double value;
  };
  const NumberCase cases[] = {
      {"0", NodeKind::Unsigned, 0},
      {"9999999999999999999", NodeKind::Unsigned, 9999999999999999999.0},
      {"18446744073709551615", NodeKind::Unsigned, 18446744073709551615.0},
      {"18446744073709551616", NodeKind::Double, 18446744073709551616.0},
      {"-1", NodeKind::Signed, -1},
      {"-9223372036854775808", NodeKind::Signed, -9223372036854775808.0},
      {"-9223372036854775809", NodeKind::Double, -9223372036854775809.0},
      {"-0", NodeKind::Double, -0.0},
      {"1.0", NodeKind::Double, 1},
      {"1e3", NodeKind::Double, 1000},
      {"25E-1", NodeKind::Double, 2.5},
      {"1e-400", NodeKind::Double, 0},
      {"-1e-400", NodeKind::Double, -0.0},
      {"12345678", NodeKind::Unsigned, 12345678},
      {"1234567812345678", NodeKind::Unsigned, 1234567812345678},
      {"-118.12345678901234", NodeKind::Double, -118.12345678901234},
      {"0.1234567e00000000001", NodeKind::Double, 1.234567},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto node = parse_content(c.text);
    ASSERT_TRUE(node);
    // The kind must be asserted before the value is read, as it decides which accessor applies. It
    // also separates cases that the values cannot: as doubles, 18446744073709551615 and
    // 18446744073709551616 are equal.
    ASSERT_EQ(node->kind(), c.kind);
    switch (c.kind) {
      case NodeKind::Unsigned:
        EXPECT_EQ(static_cast<double>(node->as_unsigned()), c.value);
        break;
      case NodeKind::Signed:
        EXPECT_EQ(static_cast<double>(node->as_signed()), c.value);
        break;
      default:
        EXPECT_EQ(node->as_double(), c.value);
        // Needed beside the comparison above because -0.0 == 0.0 holds; only the sign bit shows
        // that "-0" and "-1e-400" kept their sign.
        EXPECT_EQ(std::signbit(node->as_double()), std::signbit(c.value));
    }
  }
  // Compared as an integer, because the table's comparison in doubles would not notice a value
  // that is off by one at this size.
  EXPECT_EQ(parse_content("-9223372036854775808")->as_signed(), INT64_MIN);
}

// Builds levels opening brackets, the inner text and as many closing ones: nested(2, "1") is
// "[[1]]".
std::string nested(int levels, std::string_view inner = "") {
  return std::string(static_cast<size_t>(levels), '[') + std::string(inner) +
         std::string(static_cast<size_t>(levels), ']');
}

// The refused bracket is counted in the column, so 128 arrays fail at column 128. An object takes
// a level too: after the five bytes of {"a": the 127th "[" would be level 128, at column 5 + 127 =
// 132.
TEST(TextReader, NestsAtMost127Levels) {
  EXPECT_EQ(failure(nested(127)), "ok");
  EXPECT_EQ(failure(nested(128)), "recursion limit exceeded at line 1 column 128");
  EXPECT_TRUE(parse_value(nested(127)));
  EXPECT_EQ(parse_value("{\"a\":" + nested(127) + "}").error().text(),
            "recursion limit exceeded at line 1 column 132");
}

// A thousand levels is far past the limit of 128 that enter() counts down from, so this passes
// only while skip_value() leaves that count alone.
TEST(TextReader, SkipsValuesOfAnyDepthWithoutTakingLevels) {
  const std::string deep = nested(1000, "{\"a\":[1,\"x\",null,{}]}");
  TextReader reader(deep);
  ASSERT_TRUE(reader.skip_value());
  // Shows that the cursor stopped right after the whole value, with nothing left over.
  EXPECT_TRUE(reader.finish());

  // Skipping reports most failures as reading does, but a comma before a closing bracket differs:
  // "[[1,]]" gives "expected value" at the bracket, where next_element() would say "trailing
  // comma".
  const JsonCase cases[] = {
      {"[[1,]]", "expected value at line 1 column 5"},
      {"[{\"a\" 1}]", "expected `:` at line 1 column 7"},
      {"[{\"a\":1 2}]", "expected `,` or `}` at line 1 column 9"},
      {"[{1:1}]", "key must be a string at line 1 column 3"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[\"a\\q\"]", "invalid escape at line 1 column 5"},
      {"[01]", "invalid number at line 1 column 3"},
      {"[nil]", "expected ident at line 1 column 3"},
      {"[\"\\udc00\"]", "lone leading surrogate in hex escape at line 1 column 8"},
      {"[\"\xff\"]", "invalid unicode code point at line 1 column 3"},
      {"[1e999]", "number out of range at line 1 column 6"},
      {"[[", "EOF while parsing a list at line 1 column 2"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TextReader bad(c.text);
    auto skipped = bad.skip_value();
    // Stops the test if the text was accepted, since calling error() on an expected that holds a
    // value is undefined.
    ASSERT_FALSE(skipped);
    EXPECT_EQ(skipped.error().text(), c.expected);
  }
}

}  // namespace
}  // namespace vc
