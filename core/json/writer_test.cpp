/*
 * Pins the exact text the writer produces: number spellings, string escapes and the placing of
 * commas. Numbers are checked through append_double and append_float, the rest through JsonWriter
 * on a string. The string tests pick lengths that reach the writer's different paths for short,
 * word-sized and very long texts.
 */
#include "core/json/writer.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace vc {
namespace {

std::string spelled(double value) {
  std::string out;
  append_double(out, value);
  return out;
}

TEST(JsonWriter, SpellsDoubles) {
  // The cases sit on both sides of the switch to an exponent: 0.00001 and 1e15 are written out in
  // full, 9.999999e-6 and 1e16 are not. Whole numbers keep a ".0", and zero keeps its sign.
  const struct {
    double value;
    std::string_view text;
  } cases[] = {
      {14.0, "14.0"},
      {-14.0, "-14.0"},
      {0.5, "0.5"},
      {0.1, "0.1"},
      {0.00001, "0.00001"},
      {0.000012345, "0.000012345"},
      {9.999999e-6, "9.999999e-6"},
      {1.5e-6, "1.5e-6"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {-2.5e20, "-2.5e+20"},
      {123456.789, "123456.789"},
      {1e100, "1e+100"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(spelled(c.value), c.text);
  }
}

// A float keeps the digits of its own precision, laid out as doubles are.
TEST(JsonWriter, SpellsFloatsAtTheirOwnPrecision) {
  // Widening 0.1f to double first would spell 0.10000000149011612, so the shortest digits must be
  // found at float precision.
  const struct {
    float value;
    std::string_view text;
  } cases[] = {
      {0.1f, "0.1"},
      {1.0f, "1.0"},
      {-0.0f, "-0.0"},
      {0.3333333f, "0.3333333"},
      {16777216.0f, "16777216.0"},
      {3.4028235e38f, "3.4028235e+38"},
      {1e-7f, "1e-7"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {std::numeric_limits<float>::infinity(), "null"},
      {-std::numeric_limits<float>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string out;
    append_float(out, c.value);
    EXPECT_EQ(out, c.text);
  }
}

TEST(JsonWriter, EscapesOnlyQuotesBackslashesAndControlBytes) {
  // Bytes above 0x7f, 0x7f itself and the slash pass unchanged. The 18-byte case puts a quote
  // right after one full word and a control byte alone after the next, so both the word loop and
  // the gathered tail must find an escape.
  const struct {
    std::string_view raw;
    std::string_view text;
  } cases[] = {
      {"a\tb\"c", R"("a\tb\"c")"},
      {"back\\slash", R"("back\\slash")"},
      {std::string_view("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\b\f\n\r", R"("\b\f\n\r")"},
      {"\xc3\xa9/\x7f", "\"\xc3\xa9/\x7f\""},
      {"abcdefgh\"ijklmnop\x1f", R"("abcdefgh\"ijklmnop\u001f")"},
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\n\xc3\xa9",
       "\"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\\n\xc3\xa9\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string out;
    JsonWriter(out).string(c.raw);
    EXPECT_EQ(out, c.text);
  }
}

// A long text is written in pieces; escapes on and around their seams.
TEST(JsonWriter, EscapesLongTexts) {
  std::string raw;
  std::string expected = "\"";
  for (size_t i = 0; i < 9000; ++i) {
    // The run of quotes from 4090 to 4100 crosses the first seam, at byte 4096. With 9000 bytes
    // there are three pieces, the last of 808, and the second seam falls among plain letters.
    const bool special = i % 97 == 0 || (i >= 4090 && i <= 4100);
    raw.push_back(special ? '"' : static_cast<char>('a' + i % 26));
    if (special) expected += '\\';
    expected += raw.back();
  }
  expected += '"';
  std::string out;
  JsonWriter(out).string(raw);
  EXPECT_EQ(out, expected);
}

// Short texts and the last bytes of longer ones are checked a word at a
// time: an escape at every place of every length up to three words, as a
// value and as a key, with text written before and after.
TEST(JsonWriter, EscapesAtEveryPlaceOfShortTexts) {
  const struct {
    char raw;
    std::string_view text;
  } specials[] = {{'"', R"(\")"}, {'\\', R"(\\)"}, {'\x01', R"(\u0001)"}, {'\x1f', R"(\u001f)"}};
  for (size_t length = 1; length <= 24; ++length) {
    for (size_t at = 0; at < length; ++at) {
      for (const auto& special : specials) {
        std::string raw;
        for (size_t i = 0; i < length; ++i) raw += static_cast<char>('a' + i);
        raw[at] = special.raw;
        const std::string escaped =
            raw.substr(0, at) + std::string(special.text) + raw.substr(at + 1);
        // The bracket is put in the buffer by hand, so the writer starts after existing text and
        // must add no comma before its first value; end_array then closes that bracket.
        std::string out = "[";
        JsonWriter w(out);
        w.string(raw);
        w.begin_object();
        w.key(raw);
        // The part before the special byte is plain, and empty when at is 0. It follows a key
        // directly, so bytes left over from whole-word copies would show up here.
        w.string(raw.substr(0, at));
        w.end_object();
        w.end_array();
        EXPECT_EQ(out, "[\"" + escaped + "\",{\"" + escaped + "\":\"" + raw.substr(0, at) + "\"}]");
      }
    }
  }
}

TEST(JsonWriter, PlacesCommasWithoutWhitespace) {
  std::string out;
  JsonWriter w(out);
  w.begin_object();
  w.key("a");
  w.begin_array();
  w.integer(-1);
  w.integer(uint64_t{18446744073709551615u});
  // The number before leaves a comma due, which the opening brace writes and clears. Closing sets
  // it again for the next value, and an empty container gets none inside.
  w.begin_object();
  w.end_object();
  w.begin_array();
  w.end_array();
  w.end_array();
  w.key("b");
  w.null();
  w.key("c");
  w.boolean(false);
  w.end_object();
  EXPECT_EQ(out, R"({"a":[-1,18446744073709551615,{},[]],"b":null,"c":false})");
}

}  // namespace
}  // namespace vc
