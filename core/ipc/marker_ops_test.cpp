/*
 * Tests the word search and the commit on one fixed transcript of four words. The search is called
 * directly with spans around and inside the words; the commit runs against a real project in a
 * temporary folder, with a recording sink to count events. PlacedMarkers are built by hand, so no
 * marker file or media is read.
 */
#include "core/ipc/marker_ops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ipc/dispatcher.h"
#include "core/ipc/dispatcher_testing.h"
#include "core/ipc/event_sink.h"
#include "core/ipc/request.h"
#include "core/ipc/session.h"
#include "core/project/project_testing.h"

namespace vc {
namespace {

using dispatcher_testing::request_of;

// Words 1 to 4 over [0, 1), [1, 2), [3, 4) and [4, 6): a gap at [2, 3).
std::vector<SourceWord> four_words() {
  // Times are numerator and denominator, so {1, 2} is half a second and {21, 10} is 2.1.
  return {{1, 0, "a", {0, 1}, {1, 1}},
          {2, 1, "b", {1, 1}, {2, 1}},
          {3, 2, "c", {3, 1}, {4, 1}},
          {4, 3, "d", {4, 1}, {6, 1}}};
}

TEST(MarkerWordRange, CoveredWordsElseTheNearestOne) {
  using Range = std::optional<std::pair<WordId, WordId>>;
  // The first span, 0.5 to 3.5, starts inside word 1 and ends inside word 3, so it gives {1, 3}
  // across the gap. The last three rows lie wholly in the gap and differ only in which side is
  // nearer.
  const struct {
    const char* name;
    Rational start, end;
    Range expected;
  } cases[] = {
      {"the words a span touches", {1, 2}, {7, 2}, Range{{1, 3}}},
      {"a span at a word's exact end covers it", {2, 1}, {5, 2}, Range{{2, 2}}},
      {"a span at a word's exact start covers it", {5, 2}, {3, 1}, Range{{3, 3}}},
      {"inside one word", {9, 2}, {5, 1}, Range{{4, 4}}},
      {"2 s after the last word gives that word", {8, 1}, {9, 1}, Range{{4, 4}}},
      {"before the first word gives it", {0, 1}, {0, 1}, Range{{1, 1}}},
      {"the nearer of the words around a gap", {21, 10}, {22, 10}, Range{{2, 2}}},
      {"the nearer, after", {27, 10}, {28, 10}, Range{{3, 3}}},
      {"a tie gives the earlier word", {24, 10}, {26, 10}, Range{{2, 2}}},
  };
  const std::vector<SourceWord> words = four_words();
  for (const auto& c : cases) {
    EXPECT_EQ(marker_word_range(words, c.start, c.end), c.expected) << c.name;
  }
  // Without words there is no neighbour on either side to fall back to.
  EXPECT_EQ(marker_word_range({}, Rational{0, 1}, Rational{1, 1}), std::nullopt);
}

// A project whose model holds four_words() over [0, 6).
class MarkerCommitTest : public ::testing::Test {
 protected:
  MarkerCommitTest() {
    auto project = create_project(dir / "a.vellumcast");
    // Throws because the fatal ASSERT macros cannot be used in a constructor.
    if (!project) throw std::runtime_error(project.error().text());
    SourceTranscript transcript;
    transcript.words = four_words();
    // The silence fills the gap between words 2 and 3, so words and silence together cover the
    // whole duration.
    transcript.non_speech.push_back({{2, 1}, {3, 1}, NonSpeechKind::Silence});
    transcript.duration = Rational{6, 1};
    auto model = new_edit_model(std::move(transcript), EditState{});
    if (!model) throw std::runtime_error(model.error().text);
    (void)install_session(dispatcher, LoadedProject{std::move(*project), std::move(*model)});
  }
  std::map<LabelId, Label>& labels() { return dispatcher.session->edit_model->edit_state.labels; }

  // Declared first so that it is destroyed last, after the dispatcher that holds the project
  // inside it.
  testing::TempDir dir;
  Dispatcher dispatcher;
  RecordingEventSink sink;
};

TEST_F(MarkerCommitTest, OneImportIsOneStepAndOneUndo) {
  // The span 0 to 0.5 touches only word 1, and 3 to 6 touches words 3 and 4, since word 2 ends at
  // 2. The trailing 2 is the job's skipped count, which must come back unchanged.
  const PlacedMarkers placed{{{"one", "note", {0, 1}, {1, 2}}, {"two", std::nullopt, {3, 1}, {6, 1}}},
                             2};
  auto imported = commit_marker_import(dispatcher, placed, EditOrigin::Text, sink);
  ASSERT_TRUE(imported.has_value());
  EXPECT_EQ(*imported, (replies::MarkersImported{2, 2, UndoState{true, false}}));
  EXPECT_EQ(sink.events.size(), 1u);
  EXPECT_EQ(labels(), (std::map<LabelId, Label>{{1, Label{1, 1, "one", "note"}},
                                                 {2, Label{3, 4, "two", std::nullopt}}}));
  // One undo clears both labels, which it could not do had each been a step of its own.
  ASSERT_TRUE(dispatch(dispatcher, request_of(R"({"id":1,"op":"undo"})"), sink).outcome);
  EXPECT_TRUE(labels().empty());
}

TEST_F(MarkerCommitTest, NoMarkersAnswersTheUndoStateAndAnnouncesNothing) {
  auto imported = commit_marker_import(dispatcher, PlacedMarkers{{}, 3}, EditOrigin::Text, sink);
  ASSERT_TRUE(imported.has_value());
  EXPECT_EQ(*imported, (replies::MarkersImported{0, 3, UndoState{false, false}}));
  EXPECT_TRUE(sink.events.empty());
}

}  // namespace
}  // namespace vc
