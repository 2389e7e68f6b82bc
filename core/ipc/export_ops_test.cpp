/*
 * Tests how an optional clip id becomes a checked time span, and how a timeline export is refused
 * when the project has no stored source. The first test feeds hand-built views straight to the
 * resolver and compares value or error row by row. The second sends a JSON request through a
 * dispatcher with an installed session and compares the whole reply text.
 */
#include "core/ipc/export_ops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ipc/dispatcher.h"
#include "core/ipc/dispatcher_testing.h"
#include "core/ipc/session.h"
#include "core/project/project_testing.h"

namespace vc {
namespace {

TEST(ResolveExportRange, GivesTheProgrammeOrTheRangesCheckedSpan) {
  // Views 3 and 4 hold a zero denominator and a reversed span. They sit beside a good view 1 that
  // still resolves, so a bad view fails just the request that names it.
  const std::vector<ExportRangeView> views{
      {1, 1, 2, "Intro", Rational{1, 2}, Rational{3, 1}, false},
      {2, 3, 4, "Outro", Rational{4, 1}, Rational{5, 1}, true},
      {3, 1, 2, "Broken", Rational{1, 0}, Rational{3, 1}, false},
      {4, 1, 2, "Backwards", Rational{3, 1}, Rational{1, 1}, false},
  };
  const struct {
    std::optional<ExportRangeId> clip_id;
    std::expected<CaptionRange, IpcError> span;
  } cases[] = {
      {std::nullopt, CaptionRange{Rational{0, 1}, std::nullopt}},
      {1, CaptionRange{Rational{1, 2}, Rational{3, 1}}},
      {7, std::unexpected(IpcError{IpcErrorCode::InvalidCommand, "no clip with id 7"})},
      {2, std::unexpected(IpcError{IpcErrorCode::ClipOrphaned,
                                   "clip Outro is orphaned (its text is fully cut) \u2014 restore "
                                   "the text to export it"})},
      {3,
       std::unexpected(IpcError{IpcErrorCode::Arithmetic, "denominator must be positive, got 0"})},
      {4, std::unexpected(IpcError{IpcErrorCode::Arithmetic, "clip span end precedes its start"})},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(resolve_export_range_in(views, cases[i].clip_id), cases[i].span) << "case " << i;
  }
}

// A model without a stored source: the timeline has no media to point at.
TEST(ExportTimeline, AProjectWithoutASourceIsRefused) {
  // Declared first, so it outlives the dispatcher and the project created inside it.
  const testing::TempDir dir;
  auto project = create_project(dir / "a.vellumcast");
  ASSERT_TRUE(project);
  SourceTranscript transcript;
  transcript.words.push_back({1, 0, "w1", {0, 1}, {1, 1}});
  transcript.duration = Rational{1, 1};
  auto model = new_edit_model(std::move(transcript), EditState{});
  ASSERT_TRUE(model);
  Dispatcher dispatcher;
  (void)install_session(dispatcher, LoadedProject{std::move(*project), std::move(*model)});
  RecordingEventSink sink;
  const auto target = dir / "out.fcpxml";
  EXPECT_EQ(
      dispatcher_testing::envelope(dispatcher,
                                   R"({"id":1,"op":"exportTimeline","format":"fcpxml",)"
                                   R"("output_path":")" +
                                       target.string() + R"("})",
                                   sink),
      R"({"id":1,"status":"err","error":{"code":"io","message":"the project has no source media"}})");
  // The refusal must leave no output file behind.
  EXPECT_FALSE(std::filesystem::exists(target));
}

}  // namespace
}  // namespace vc
