#include "core/edit/word_times.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace vc {
namespace {

// The index answers as the walk over every word does, for words out of order,
// overlapping, nested and empty, and spans that touch word edges.
TEST(WordTimeIndex, AgreesWithAWalkOverEveryWord) {
  std::vector<SourceWord> words;
  const auto add = [&](int64_t start, int64_t end) {
    words.push_back({static_cast<int64_t>(words.size() + 1), 0, "w", {start, 10}, {end, 10}});
  };
  add(40, 50);
  add(10, 35);  // out of order, and holds the next
  add(12, 14);
  add(60, 60);  // empty
  add(70, 90);
  add(75, 80);
  // A transcript in time order takes the path without a sorted copy.
  std::vector<SourceWord> in_order = words;
  std::ranges::stable_sort(in_order, {}, &SourceWord::start);
  for (const std::vector<SourceWord>* listed : {&words, &in_order}) {
    const WordTimeIndex index(*listed);
    for (int64_t start = 0; start <= 100; start += 1) {
      for (int64_t end = start; end <= 100; end += 3) {
        const TimeRange range{{start, 10}, {end, 10}};
        const bool walked = std::any_of(words.begin(), words.end(), [&](const SourceWord& w) {
          return w.start < range.end && range.start < w.end;
        });
        EXPECT_EQ(index.any_word_overlaps(range), walked)
            << start << ".." << end << (listed == &words ? "" : " in order");
      }
    }
  }
  EXPECT_FALSE(WordTimeIndex().any_word_overlaps({{0, 1}, {100, 1}}));
}

// A repeated id finds its first word, whether the ids come in order or not.
TEST(WordTimeIndex, FindsTheFirstWordOfAnId) {
  struct Case {
    std::vector<int64_t> ids;
    int64_t wanted;
    std::optional<std::size_t> index;
  };
  const std::vector<Case> cases = {
      {{1, 2, 3, 4}, 3, 2},    {{1, 2, 2, 4}, 2, 1},    {{5, 3, 5, 9, 3}, 5, 0},
      {{5, 3, 5, 9, 3}, 3, 1}, {{5, 3, 5, 9, 3}, 9, 3}, {{5, 3, 5, 9, 3}, 4, std::nullopt},
      {{}, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<SourceWord> words;
    for (int64_t id : c.ids) words.push_back({id, 0, "w", {0, 1}, {1, 1}});
    EXPECT_EQ(WordTimeIndex(words).first_word_index(c.wanted), c.index) << c.wanted;
  }
}

}  // namespace
}  // namespace vc
