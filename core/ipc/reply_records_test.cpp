// The records replies carry that the engine modules produce, as the exact text
// a reply holds.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/analysis/audio_analysis.h"
#include "core/analysis/framing.h"
#include "core/analysis/reactions.h"
#include "core/analysis/silences.h"
#include "core/analysis/voice_track.h"
#include "core/base/float_testing.h"
#include "core/export/acceleration_report.h"
#include "core/export/audition.h"
#include "core/export/loudness_normalization.h"
#include "core/media/audio_streams.h"
#include "core/playback/playback_report.h"
#include "core/project/launcher_peek.h"
#include "core/transcribe/disclosure.h"
#include "core/transcribe/search.h"
#include "core/transcribe/takes.h"

namespace vc {
namespace {

using testing::kInf;

// Builds engine records by hand, passes them to to_json_text and compares the result with the
// whole expected JSON text, so a renamed key, a moved key or a changed number format fails a test.
// Each test stands alone, and the expected text is split over adjacent raw strings that the
// compiler joins with nothing between them. Across the tests, absent optionals mostly become null,
// values JSON cannot hold become null, and enums become camelCase words.
TEST(ReplyRecords, TranscriptTools) {
  EXPECT_EQ(
      to_json_text(
          Silence{{{1, 1}, {2, 1}}, {1, 1}, NonSpeechKind::Silence, 4, WordStatus::PartiallyCut}),
      R"({"range":{"start":{"num":1,"den":1},"end":{"num":2,"den":1}},)"
      R"("duration":{"num":1,"den":1},"kind":"silence","after_word":4,"status":"partiallyCut"})");
  // The negative word index must keep its sign. The time is a nested num/den object here, while
  // the take below spreads its time over source_num and source_den.
  EXPECT_EQ(to_json_text(SearchMatch{{-3, 4}, {1, 2}, 7, WordStatus::Kept}),
            R"({"words":[-3,4],"at":{"num":1,"den":2},"seq":7,"status":"kept"})");
  const Take take{{1, 2}, 0, {1, 4}, "Hello there", WordStatus::Cut};
  EXPECT_EQ(to_json_text(TakeGroup{{take}, 850, true}),
            R"({"takes":[{"words":[1,2],"seq":0,"source_num":1,"source_den":4,)"
            R"("text":"Hello there","status":"cut"}],"score_permille":850,"cued":true})");
}

TEST(ReplyRecords, DisclosureWithoutAndWithHits) {
  // With no hit, both keys still appear: the empty optional becomes null and the empty list
  // becomes [], so a reader can tell the two shapes apart.
  EXPECT_EQ(to_json_text(DisclosureReport{DisclosureOutcome::Missing, false, 30, std::nullopt, {}}),
            R"({"outcome":"missing","within":false,"within_secs":30,"first":null,"hits":[]})");
  const PhraseHit hit{"paid promotion", {5, 6}, 4, {7, 2}, {3, 1}, true};
  // The same hit fills the optional and the list, so its text must come out identical in both
  // places. The two fractions stay unreduced to decimals: 7/2 is written as 7 and 2.
  EXPECT_EQ(
      to_json_text(DisclosureReport{DisclosureOutcome::Present, true, 30, hit, {hit}}),
      R"({"outcome":"present","within":true,"within_secs":30,"first":{"phrase":"paid promotion",)"
      R"("words":[5,6],"seq":4,"source_num":7,"source_den":2,"output_num":3,"output_den":1,)"
      R"("intact":true},"hits":[{"phrase":"paid promotion","words":[5,6],"seq":4,)"
      R"("source_num":7,"source_den":2,"output_num":3,"output_den":1,"intact":true}]})");
}

TEST(ReplyRecords, MediaAndAudition) {
  EXPECT_EQ(to_json_text(AudioStreamInfo{1, "aac", 2, 48000, std::nullopt, std::nullopt}),
            R"({"stream_index":1,"codec":"aac","channels":2,"sample_rate":48000,)"
            R"("language":null,"title":null})");
  // JSON has no NaN, so the score becomes null while its key stays.
  EXPECT_EQ(to_json_text(StreamScore{0, std::numeric_limits<double>::quiet_NaN()}),
            R"({"stream_index":0,"score":null})");
  EXPECT_EQ(to_json_text(AuditionWindow{1500000, 250000}),
            R"({"source_start_micros":1500000,"duration_micros":250000})");
  // Whole doubles keep their fraction, so -16.0 is expected as -16.0 and not -16, and the gain of
  // kInf is expected as null.
  const LoudnessNormalization loudness{-23.5, -16.0, kInf, NormalizationType::Dynamic};
  EXPECT_EQ(to_json_text(AuditionPair{1000, 4000, 48000, 1, "UklG", "UklH", true, loudness}),
            R"({"start_ms":1000,"end_ms":4000,"sample_rate":48000,"channels":1,)"
            R"("a_wav_base64":"UklG","b_wav_base64":"UklH","level_matched":true,)"
            R"("loudness":{"measured_input_lufs":-23.5,"output_lufs":-16.0,"gain_db":null,)"
            R"("normalization_type":"dynamic"}})");
  // 6.5 and -20.25 are exact in binary, so the float fields print the same digits they would as
  // doubles. The negative infinity becomes null, as NaN does above.
  EXPECT_EQ(to_json_text(
                ReactionCandidate{1, 2, 3, 6.5f, -20.25f, -std::numeric_limits<float>::infinity()}),
            R"({"start_micros":1,"duration_micros":2,"peak_micros":3,"prominence_db":6.5,)"
            R"("level_db":-20.25,"baseline_db":null})");
}

TEST(ReplyRecords, DeclinedAnalysisWritesAllSevenKeys) {
  // A declined analysis keeps the keys of its four empty readings as null, so the reason in
  // declined is the only optional member with a value.
  EXPECT_EQ(
      to_json_text(AudioAnalysis{0, AnalysisBasis::WholeSource, std::nullopt,
                                 DeclineReason::NoAudio, std::nullopt, std::nullopt, std::nullopt}),
      R"({"programme_ms":0,"basis":"wholeSource","loudness":null,"declined":"noAudio",)"
      R"("noise":null,"room_echo":null,"dynamics":null})");
  // The reverse case: the readings are present and declined is null. The kInf spread nulls one
  // member inside dynamics, which differs from the whole reading being null as above.
  EXPECT_EQ(
      to_json_text(AudioAnalysis{60000, AnalysisBasis::Edit, LoudnessReading{-16.0, -1.5, 4.0},
                                 std::nullopt, NoiseReading{-60.0, 40.0, false},
                                 RoomEchoReading{0.4, 12, true}, DynamicsReading{kInf, false}}),
      R"({"programme_ms":60000,"basis":"edit","loudness":{"integrated_lufs":-16.0,)"
      R"("true_peak_dbtp":-1.5,"loudness_range_lu":4.0},"declined":null,)"
      R"("noise":{"floor_dbfs":-60.0,"below_speech_db":40.0,"audible":false},)"
      R"("room_echo":{"rt60_s":0.4,"decays":12,"audible":true},)"
      R"("dynamics":{"syllabic_spread_db":null,"flattened":false}})");
  // Four different values make any swap of sides show up in the text.
  EXPECT_EQ(to_json_text(SafeAreaRect{1, 2, 3, 4}), R"({"top":1,"bottom":2,"left":3,"right":4})");
}

TEST(ReplyRecords, AccelerationRowsTagTheirStatusByState) {
  // Two kinds of absence meet here: the fallback's missing reason is written as null, but the
  // row's missing detail drops its key altogether.
  EXPECT_EQ(to_json_text(AccelerationRow{"decode", CpuFallback{}, AccelerationEvidence::LastRun,
                                         std::nullopt}),
            R"({"subsystem":"decode","status":{"state":"cpuFallback","reason":null},)"
            R"("evidence":"lastRun"})");
  EXPECT_EQ(to_json_text(AccelerationRow{"encode", Accelerated{"vaapi"},
                                         AccelerationEvidence::ProbedNow, "h264"}),
            R"({"subsystem":"encode","status":{"state":"accelerated","backend":"vaapi"},)"
            R"("evidence":"probedNow","detail":"h264"})");
  // A status written by itself has the same tagged form as inside a row. Converting to
  // AccelerationStatus first makes the call use the status type rather than the bare alternative.
  EXPECT_EQ(to_json_text(AccelerationStatus(CpuWithBlas{"openblas"})),
            R"({"state":"cpuWithBlas","vendor":"openblas"})");
}

TEST(ReplyRecords, PlaybackReportWritesEveryMember) {
  // Members not set below keep their defaults, and the expected text pins those too: zero for
  // plain numbers, null for optionals. Unlike the snake_case records above, this one has camelCase
  // keys.
  PlaybackReport report;
  // Set to a value, yet expected as null under hitchMsPerS, the same text that the empty
  // dropped_pct gives.
  report.hitch_ms_per_s = kInf;
  report.dropped_pct = std::nullopt;
  // Four distinct values fix the order p50, p95, p99, max.
  report.produce_ms = {1.0, 2.5, 3.0, 4.0};
  EXPECT_EQ(to_json_text(report),
            R"({"source":null,"startPositionS":0.0,"wallS":0.0,"mediaAdvancedS":0.0,"pumpFps":0.0,)"
            R"("sourceFps":null,"engineReadyMs":null,"handedOffMs":null,"pumpStartedMs":null,)"
            R"("decoderReadyMs":null,"firstFrameMs":null,"firstAudioMs":null,"framesPresented":0,)"
            R"("distinctFrames":0,"framesExpected":null,"droppedFrames":null,"droppedPct":null,)"
            R"("budgetMs":0.0,"produceMs":{"p50":1.0,"p95":2.5,"p99":3.0,"max":4.0},)"
            R"("overBudgetFrames":0,"overranSlots":0,"heldBackSlots":0,)"
            R"("presentIntervalMs":{"p50":0.0,"p95":0.0,"p99":0.0,"max":0.0},)"
            R"("presentLatenessMs":{"p50":0.0,"p95":0.0,"p99":0.0,"max":0.0},"hitchMsPerS":null,)"
            R"("avOffsetAbsMs":{"p50":0.0,"p95":0.0,"p99":0.0,"max":0.0},"avOffsetMaxMs":null,)"
            R"("avOffsetMinMs":null,"stalls":0,"stallTotalMs":0.0,"longestGapMs":0.0,)"
            R"("audioUnderrunMs":0.0})");
  report.source = PlaybackSourceInfo{"a.mp4", 1920, 1080, "yuv420p", "Nv12"};
  const std::string with_source = to_json_text(report);
  // Only the start is compared, since the remaining members were checked above. The prefix runs on
  // to startPositionS to show that the source object closes before the next key. The full text is
  // streamed because a failed EXPECT_TRUE would otherwise show no text.
  EXPECT_TRUE(with_source.starts_with(
      R"({"source":{"file":"a.mp4","width":1920,"height":1080,"sourcePixel":"yuv420p",)"
      R"("frames":"Nv12"},"startPositionS":0.0,)"))
      << with_source;
}

TEST(ReplyRecords, LauncherEntry) {
  // The two flags differ, so swapping in_library and available would fail.
  EXPECT_EQ(to_json_text(LauncherEntry{"/p/Show.vcproj", "Show", true, false, std::nullopt}),
            R"({"path":"/p/Show.vcproj","name":"Show","in_library":true,"available":false,)"
            R"("modified_ms":null})");
}

}  // namespace
}  // namespace vc
