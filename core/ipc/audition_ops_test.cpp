/*
 * Runs the audition steps against a generated tone in a test project. The tests follow the plan
 * from prepare_audition into build_audition_clip and commit_audition, and check its fields, the
 * window that comes out, the refusals and the session's cache. The flag given to AnalysedProject
 * decides whether an edit model is loaded, which selects between a window centred in the source
 * and one chosen from the words. The error mapping is tested on its own, without a project.
 */
#include "core/ipc/audition_ops.h"

#include <gtest/gtest.h>

#include <string>

#include "core/ipc/analysed_project_testing.h"
#include "core/ipc/analysis_ops.h"
#include "core/ipc/error_mapping.h"
#include "core/ipc/op.h"
#include "core/media/media_testing.h"

namespace vc {
namespace {

using dispatcher_testing::AnalysedProject;

// Lasts 20 s, longer than the 16 s window, so centring leaves a margin on each side that can be
// checked.
constexpr const char* kTone = "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=20";

// Names source 1 and no particular track. With the defaults both sides ask for no treatment.
ops::AuditionAudio audition(AuditionTreatment a = {}, AuditionTreatment b = {}) {
  return ops::AuditionAudio{1, std::nullopt, std::move(a), std::move(b)};
}

TEST(PrepareAudition, WithoutAnEditModelTheJobCentresAWindowInTheSource) {
  AnalysedProject open(false);
  (void)testing::make_media(open.dir, "talk.wav", kTone);
  auto plan = prepare_audition(open.dispatcher, audition());
  ASSERT_TRUE(plan) << plan.error().message;
  EXPECT_EQ(plan->window, std::nullopt);
  EXPECT_EQ(plan->programme, std::nullopt);
  EXPECT_EQ(plan->speech_spans, std::nullopt);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(plan->loudness));
  EXPECT_EQ(plan->channels, 2) << "no stored channel count";
  // With no analysis to run there is no media to scan, so the total is 0.
  EXPECT_EQ(audition_scan_total(*plan), 0);
  ScanSink sink;
  auto result = build_audition_clip(*plan, sink);
  ASSERT_TRUE(result);
  // The 20,000 ms source less the 16,000 ms window leaves 4,000; half of it goes in front, so the
  // clip runs from 2,000 to 18,000.
  EXPECT_EQ(result->pair.start_ms, 2000u);
  EXPECT_EQ(result->pair.end_ms, 18000u);
}

TEST(PrepareAudition, WithTheWordsTheWindowAndSpeechComeFromTheEdit) {
  AnalysedProject open(true);
  (void)testing::make_media(open.dir, "talk.wav", kTone);
  // One stage on one side is enough for the plan to carry speech spans; side b asks for nothing.
  auto plan = prepare_audition(open.dispatcher, audition({std::nullopt, true, false}));
  ASSERT_TRUE(plan) << plan.error().message;
  // The programme is 10 s, shorter than the 16 s window, so the window takes in the whole of it.
  EXPECT_EQ(plan->window, (MillisSpan{0, 10000}));
  ASSERT_TRUE(plan->programme);
  EXPECT_EQ(plan->programme->output_duration, (Rational{10, 1}));
  ASSERT_TRUE(plan->speech_spans);
  EXPECT_FALSE(plan->speech_spans->empty());
  ScanSink sink;
  auto result = build_audition_clip(*plan, sink);
  ASSERT_TRUE(result) << to_ipc_error(result.error()).message;
  EXPECT_EQ(result->pair.end_ms, 10000u);
}

TEST(PrepareAudition, Refusals) {
  const std::string no_words =
      "audio cleanup needs a transcript: it uses the transcribed words to decide which parts of "
      "the recording are speech. Transcribe this source first.";
  // Each target breaks one limit and keeps the other: -25 is below the -24 floor with a valid
  // ceiling, while 0.5 is above the 0 ceiling with a valid loudness.
  const LoudnessTarget quiet = CustomLoudness{-25, -1};
  const LoudnessTarget peaky = CustomLoudness{-14, 0.5};
  // The second case has a bad target on both sides and expects the text for side a, which fixes
  // the order of the checks. The last two put a stage on one side each, so neither side can be
  // overlooked.
  const struct {
    AuditionTreatment a, b;
    std::string message;
  } cases[] = {
      {{}, {quiet, false, false}, "custom loudness target must be within -24..=-9 LUFS, got -25"},
      {{peaky, false, false},
       {quiet, false, false},
       "custom true-peak ceiling must be within -6..=0 dBTP, got 0.5"},
      {{}, {std::nullopt, true, false}, no_words},
      {{std::nullopt, false, true}, {}, no_words},
  };
  // Loaded without an edit model, which the two no_words cases need in order to be refused.
  AnalysedProject open(false);
  (void)testing::make_media(open.dir, "talk.wav", kTone);
  for (const auto& c : cases) {
    // Compares against a whole IpcError, so the code and the exact text must both match.
    EXPECT_EQ(prepare_audition(open.dispatcher, audition(c.a, c.b)),
              std::unexpected(IpcError{IpcErrorCode::InvalidCommand, c.message}));
  }
  // No project was opened in this dispatcher, so even a request without treatments fails.
  Dispatcher closed;
  EXPECT_EQ(prepare_audition(closed, audition()).error().code, IpcErrorCode::NoProjectOpen);
}

TEST(AuditionError, EachCauseKeepsItsCode) {
  // The first two cases share the code Cancelled but differ in text, which shows whether the
  // analysis or the audition itself was stopped.
  const struct {
    AuditionError error;
    IpcError wire;
  } cases[] = {
      {{ProgrammeAnalysisError{Cancelled{}}},
       {IpcErrorCode::Cancelled, "audio analysis was cancelled before it finished"}},
      {{Cancelled{}}, {IpcErrorCode::Cancelled, "the A / B was cancelled before it finished"}},
      {{RationalError{RationalErrorKind::NegativeNumerator, -5}},
       {IpcErrorCode::Arithmetic, "numerator must be non-negative, got -5"}},
      {{AuditionFailure{AuditionFailureCode::InvalidCommand,
                        "the programme is empty: there is nothing to play"}},
       {IpcErrorCode::InvalidCommand, "the programme is empty: there is nothing to play"}},
      {{level_matching_failed("ebur128 produced no lavfi.r128.I metadata")},
       {IpcErrorCode::ExportFailed,
        "level matching failed: ebur128 produced no lavfi.r128.I metadata"}},
  };
  for (const auto& c : cases) EXPECT_EQ(to_ipc_error(c.error), c.wire);
}

TEST(CommitAudition, StoresTheAnalysisTheJobMeasured) {
  AnalysedProject open(false);
  (void)testing::make_media(open.dir, "talk.wav", kTone);
  // A target on side b alone already calls for an analysis, and with nothing cached yet the plan
  // must hold a job.
  auto plan = prepare_audition(open.dispatcher, audition({}, {PodcastLoudness{}, false, false}));
  ASSERT_TRUE(plan) << plan.error().message;
  ASSERT_TRUE(std::holds_alternative<AudioAnalysisJob>(plan->loudness));

  // A cancelled audition leaves the cache as it was.
  ScanSink cancelled = new_scan_sink(0, std::make_shared<std::atomic<bool>>(true), nullptr);
  ASSERT_FALSE(build_audition_clip(*plan, cancelled));
  EXPECT_FALSE(open.dispatcher.session->audio_analysis);

  ScanSink sink;
  // Uses the same plan as the cancelled run, so a build must leave its plan fit for another.
  auto result = build_audition_clip(*plan, sink);
  ASSERT_TRUE(result) << to_ipc_error(result.error()).message;
  // Passes a copy of the result, because the checks below still read the original.
  const replies::AudioAuditioned reply = commit_audition(open.dispatcher, *result);
  EXPECT_EQ(reply.audition, result->pair);
  ASSERT_TRUE(open.dispatcher.session->audio_analysis);
  EXPECT_EQ(open.dispatcher.session->audio_analysis->analysis, result->analysis->analysis);

  // The next audition reuses it, and its commit stores it again.
  auto again = prepare_audition(open.dispatcher, audition({}, {PodcastLoudness{}, false, false}));
  ASSERT_TRUE(again);
  ASSERT_TRUE(std::holds_alternative<KeyedAudioAnalysis>(again->loudness));
  // Compares the key as well as the analysis, so a reused result filed under another key would
  // fail.
  EXPECT_EQ(std::get<KeyedAudioAnalysis>(again->loudness), *result->analysis);
}

}  // namespace
}  // namespace vc
