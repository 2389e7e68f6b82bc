/*
 * Runs small models through both chapter builders and compares whole results, then checks the
 * description text on its own. chapters_at supplies a model with one anchored word per time, and
 * the cut test replaces that model's edit state to see output times move. The expected values show
 * the text and the marks rounding the same times differently.
 */
#include "core/export/chapters.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/edit/word_view_testing.h"

namespace vc {
namespace {

using namespace vc::testing;

// One word per chapter time, chapter k anchored on word k and titled "Tk";
// without a timeline, output times are source times.
EditModel chapters_at(const std::vector<Rational>& times) {
  EditModel model;
  std::vector<SourceWord> words;
  for (size_t k = 0; k < times.size(); ++k) {
    // The same id names the word and keys its chapter, which ties the two together; counting from
    // 1 makes the titles T1, T2 and so on.
    const auto id = static_cast<int64_t>(k + 1);
    words.push_back(word(id, times[k], rational_add(times[k], q(1, 10)).value()));
    model.edit_state.chapters[id] = Chapter{id, "T" + std::to_string(id)};
  }
  model.transcript = transcript(q(5000), std::move(words));
  return model;
}

// A mark without its title, which the loop rebuilds from the position.
struct Mark {
  uint32_t start_ms;
  uint32_t end_ms;
};

TEST(ChapterTexts, TimestampsLinesAndMarks) {
  struct Case {
    std::vector<Rational> times;
    Rational programme;
    std::string text;
    std::vector<Mark> marks;
  };
  // 62/5 is 12.4 s: the text moves a first chapter to 00:00 while its mark stays at 12400. 306/5
  // and 619/10 are 61.2 and 61.9 s, both in second 61, so the later line is raised to 01:02, yet
  // their marks need no change. 35999/10 is cut to 59:59, not rounded up to an hour. 1251/2500 is
  // 0.5004 s, which falls on millisecond 500 like the chapter before it and moves to 501.
  const Case cases[] = {
      {{q(62, 5)}, q(20), "00:00 T1\n", {{12400, 20000}}},
      {{q(0), q(306, 5), q(619, 10)},
       q(70),
       "00:00 T1\n01:01 T2\n01:02 T3\n",
       {{0, 61200}, {61200, 61900}, {61900, 70000}}},
      {{q(0), q(3725)}, q(4000), "00:00 T1\n1:02:05 T2\n", {{0, 3725000}, {3725000, 4000000}}},
      {{q(0), q(35999, 10)}, q(4000), "00:00 T1\n59:59 T2\n", {{0, 3599900}, {3599900, 4000000}}},
      {{q(0), q(2, 5)}, q(1), "00:00 T1\n00:01 T2\n", {{0, 400}, {400, 1000}}},
      {{q(1, 2), q(1251, 2500)}, q(1), "00:00 T1\n00:01 T2\n", {{500, 501}, {501, 1000}}},
      {{q(3), q(3), q(3)},
       q(10),
       "00:00 T1\n00:03 T2\n00:04 T3\n",
       {{3000, 3001}, {3001, 3002}, {3002, 10000}}},
      // At or after the programme end, a mark ends where it starts.
      {{q(1), q(30)}, q(20), "00:00 T1\n00:30 T2\n", {{1000, 30000}, {30000, 30000}}},
      {{}, q(20), "", {}},
  };
  for (const Case& c : cases) {
    const EditModel model = chapters_at(c.times);
    const auto text = build_chapters_text(model);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->text, c.text);
    EXPECT_EQ(text->chapter_count, static_cast<int64_t>(c.times.size()));
    const auto marks = export_chapter_marks(model, c.programme);
    ASSERT_TRUE(marks.has_value());
    // Stops the test on a wrong count, since the loop below indexes the result by the expected
    // size.
    ASSERT_EQ(marks->size(), c.marks.size()) << c.text;
    for (size_t k = 0; k < c.marks.size(); ++k) {
      EXPECT_EQ((*marks)[k],
                (ChapterMark{"T" + std::to_string(k + 1), c.marks[k].start_ms, c.marks[k].end_ms}))
          << c.text << " mark " << k;
    }
  }
}

TEST(ChapterTexts, OrphanedChaptersAreLeftOutAndTitlesKeptAsStored) {
  // [50, 60) is cut: chapter 2's word plays no longer, and chapter 3 plays at 51.
  EditModel model = chapters_at({q(10), q(55), q(61)});
  // This assignment replaces the edit state chapters_at filled, so the chapters have to be set
  // after it.
  model.edit_state = state_with({clip(1, q(0), q(50)), clip(2, q(60), q(5000))});
  model.edit_state.chapters = {
      {1, {1, "Intro"}}, {2, {2, "Cut away"}}, {3, {3, "Two\nlines & <more>"}}};
  const auto text = build_chapters_text(model);
  ASSERT_TRUE(text.has_value());
  // The line feed and the markup characters in the title come through unescaped.
  EXPECT_EQ(text->text, "00:00 Intro\n00:51 Two\nlines & <more>\n");
  EXPECT_EQ(text->chapter_count, 2);
  // 4990 s is what remains of 5000 s after the 10 s cut, and becomes the end of the last mark.
  const auto marks = export_chapter_marks(model, q(4990));
  ASSERT_TRUE(marks.has_value());
  EXPECT_EQ(*marks, (std::vector<ChapterMark>{{"Intro", 10000, 51000},
                                              {"Two\nlines & <more>", 51000, 4990000}}));
}

TEST(ChapterTexts, DescriptionTrimmedAtTheEndBeforeTheChapters) {
  struct Case {
    std::optional<std::string> stored;
    std::string chapters;
    std::optional<std::string> composed;
  };
  const std::string kChapters = "00:00 Intro\n";
  // Leading white space is kept in front of real text but counts for nothing when no text follows.
  // The last row shows that trimming also covers the wide space U+3000 and the no-break space
  // U+00A0, not just ASCII.
  const Case cases[] = {
      {std::nullopt, "", std::nullopt},
      {" \n  \t", "", std::nullopt},
      {" \n  ", kChapters, kChapters},
      {std::nullopt, kChapters, kChapters},
      {"Episode notes  \n", kChapters, "Episode notes\n\n" + kChapters},
      {"  Indented\t\r\n", "", "  Indented\n"},
      {"Wide\u3000\u00A0", kChapters, "Wide\n\n" + kChapters},
  };
  for (const Case& c : cases) {
    const std::optional<std::string_view> stored =
        c.stored ? std::optional<std::string_view>(*c.stored) : std::nullopt;
    EXPECT_EQ(compose_description_text(stored, c.chapters), c.composed)
        << c.stored.value_or("(absent)");
  }
}

}  // namespace
}  // namespace vc
