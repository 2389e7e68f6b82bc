// Random and mutated texts: the readers never crash, and whatever reads writes
// back and reads again to the same value.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/json/node.h"
#include "core/json/values.h"
#include "core/json/writer.h"

namespace vc {
namespace {

// Draws all its texts from one generator with a fixed seed, so each run sees the same sequence.
// Adding, removing or reordering a draw changes the texts that follow.
class TextSource {
 public:
  std::string random_document() {
    std::string out;
    JsonWriter writer(out);
    write_random_value(writer, 0);
    return out;
  }

  // Deletes, inserts, replaces or repeats a few bytes, or cuts the text short.
  std::string mutate(std::string text) {
    // One to three edits. The loop ends early once the text is empty, because below(0) would
    // divide by zero.
    const int edits = 1 + below(3);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const size_t at = below(text.size());
      switch (below(5)) {
        case 0:
          text.erase(at, 1);
          break;
        case 1:
          text.insert(at, 1, random_byte());
          break;
        case 2:
          text[at] = random_byte();
          break;
        case 3:
          // Inserts up to seven bytes found at this place in front of themselves: abc with at 1
          // and length 1 becomes abbc. substr stops at the end of the text.
          text.insert(at, text.substr(at, below(8)));
          break;
        default:
          text.resize(at);
          break;
      }
    }
    return text;
  }

  std::string random_bytes() {
    std::string out;
    const size_t length = below(40);
    for (size_t i = 0; i < length; ++i) out.push_back(random_byte());
    return out;
  }

 private:
  size_t below(size_t n) { return static_cast<size_t>(rng_() % n); }
  int below(int n) { return static_cast<int>(rng_() % static_cast<uint64_t>(n)); }

  char random_byte() {
    // The two bytes of the accented letter are drawn separately and 0xFF never occurs in UTF-8, so
    // broken encodings turn up as well as broken syntax.
    static constexpr std::string_view kAlphabet =
        "{}[]:,\"\\ \n\t0123456789-+.eEnulltruefalseabu\xc3\xa9\xff\x01\x1f";
    return kAlphabet[below(kAlphabet.size())];
  }

  void write_random_value(JsonWriter& writer, int depth) {
    static constexpr std::string_view kKeys[] = {"num", "den",   "start",   "end",           "x",
                                                 "y",   "spans", "earlier", "\xc3\xa9\t\"\\"};
    static constexpr double kDoubles[] = {0.5, -0.0, 1e16, 1.5e-6, 14.0, 123.456, 5e-324};
    // Kinds 6 and 7 are the containers. From depth 5 on only 0 to 5 are drawn, which limits the
    // nesting to five containers and ends the recursion.
    const int kind = below(depth > 4 ? 6 : 8);
    switch (kind) {
      case 0:
        writer.null();
        break;
      case 1:
        writer.boolean(below(2) == 0);
        break;
      case 2:
        // The shift keeps the sign and varies the magnitude: by 0 all 64 bits remain, by 63 only 0
        // or -1.
        writer.integer(static_cast<int64_t>(rng_()) >> below(64));
        break;
      case 3:
        // Unsigned, so values above the int64_t maximum occur too.
        writer.integer(rng_());
        break;
      case 4:
        writer.number(kDoubles[below(std::size(kDoubles))]);
        break;
      case 5:
        writer.string(kKeys[below(std::size(kKeys))]);
        break;
      case 6: {
        writer.begin_array();
        for (int i = below(4); i > 0; --i) write_random_value(writer, depth + 1);
        writer.end_array();
        break;
      }
      default: {
        writer.begin_object();
        for (int i = below(4); i > 0; --i) {
          // Keys are drawn independently, so an object may repeat one; Content then keeps both
          // members, Value the last.
          writer.key(kKeys[below(std::size(kKeys))]);
          write_random_value(writer, depth + 1);
        }
        writer.end_object();
        break;
      }
    }
  }

  std::mt19937_64 rng_{20240611};
};

template <class Node>
std::string written(const Node& node) {
  std::string out;
  JsonWriter writer(out);
  write_node(writer, node);
  return out;
}

// A typed read that succeeds must survive writing and reading again.
template <class T>
void check_typed_round_trip(const std::string& text) {
  // A refusal is a valid outcome as long as it has a message. After a success the written texts
  // are compared, so T needs no operator==.
  auto value = read_json_text<T>(text);
  if (!value) {
    EXPECT_FALSE(value.error().message.empty()) << text;
    return;
  }
  auto again = read_json_text<T>(to_json_text(*value));
  ASSERT_TRUE(again) << text;
  EXPECT_EQ(to_json_text(*again), to_json_text(*value)) << text;
}

void check_text(const std::string& text) {
  auto content = parse_content(text);
  if (content) {
    const std::string first = written(*content);
    auto reread = parse_content(first);
    ASSERT_TRUE(reread) << text;
    EXPECT_EQ(*reread, *content) << text;
    // Nodes compare doubles with ==, which takes -0.0 and 0.0 as equal, so the texts are compared
    // as well.
    EXPECT_EQ(written(*reread), first) << text;
    // What reads as a value reads as a skipped value too.
    EXPECT_TRUE(read_json_text<Rational>(R"({"num":1,"den":2,"x":)" + text + "}")) << text;
  }
  auto value = parse_value(text);
  // Both kinds of tree must accept and refuse the same texts; they differ in key order and in
  // repeated keys.
  EXPECT_EQ(value.has_value(), content.has_value()) << text;
  if (value) {
    auto reread = parse_value(written(*value));
    ASSERT_TRUE(reread) << text;
    EXPECT_EQ(*reread, *value) << text;
  }
  check_typed_round_trip<Rational>(text);
  check_typed_round_trip<TimeRange>(text);
  check_typed_round_trip<Direction>(text);
  check_typed_round_trip<std::vector<int64_t>>(text);
  (void)read_json_text<IntervalSet>(text);
  if (content) {
    (void)read_content<TimeRange>(*content);
    (void)read_content<Direction>(*content);
  }
}

TEST(JsonFuzz, RandomAndMutatedTextsNeverCrashAndRoundTrip) {
  TextSource source;
  for (int i = 0; i < 4000; ++i) {
    const std::string document = source.random_document();
    check_text(document);
    // check_text lets a refusal pass, so this line is what requires the writer's own output to be
    // readable.
    ASSERT_TRUE(parse_content(document)) << document;
    check_text(source.mutate(document));
    check_text(source.mutate(R"({"num":1,"den":2})"));
    check_text(source.mutate(R"({"start":[1,2],"end":{"num":1,"den":2}})"));
    check_text(source.random_bytes());
    // An ASSERT inside check_text leaves only that function, so the loop looks for failures itself
    // and stops after the first failing round.
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace vc
