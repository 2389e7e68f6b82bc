/*
 * Exercises the treatment chain from its bookkeeping to real processing: how stages are kept,
 * split and compared, what a run reports and returns, and how failures are worded. The bookkeeping
 * tests compare whole chains by value, while the processing tests feed synthetic audio through the
 * actual suppression, dereverberation and loudness code. The audition tests build two sides from
 * the same excerpt and check that their cleanup parts can be shared.
 */
#include "core/export/treatment_chain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "core/analysis/noise_suppression.h"

namespace vc {
namespace {

constexpr LoudnessTarget kPodcast = PodcastLoudness{};

// Seconds of a 220 Hz tone in light noise, the same in every channel.
PcmBuffer voice_like(double seconds, uint16_t channels, uint32_t rate = 48000) {
  std::mt19937 random(3);
  std::uniform_real_distribution<float> noise(-0.01f, 0.01f);
  PcmBuffer buffer{{}, rate, channels};
  const auto frames = static_cast<size_t>(seconds * rate);
  for (size_t f = 0; f < frames; ++f) {
    const double t = static_cast<double>(f) / rate;
    const auto value = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 220 * t));
    for (uint16_t c = 0; c < channels; ++c) buffer.samples.push_back(value + noise(random));
  }
  return buffer;
}

// Adds the stages in the order given, so the result shows the sorting and replacing done by
// set_treatment_stage.
std::vector<uint8_t> kinds_of(std::vector<AudioTreatmentStage> stages) {
  AudioTreatmentChain chain;
  for (AudioTreatmentStage& stage : stages) set_treatment_stage(chain, std::move(stage));
  return treatment_stage_kinds(chain);
}

TEST(TreatmentChain, KeepsOneStageOfEachKindInKindOrder) {
  EXPECT_EQ(kinds_of({Cleanup{}, RoomEcho{}}), (std::vector<uint8_t>{0, 1}));
  EXPECT_EQ(kinds_of({LoudnessConform{kPodcast}, Cleanup{}, Cleanup{}}),
            (std::vector<uint8_t>{1, 2}));
  AudioTreatmentChain chain;
  // Both loudness types are of one kind, so the second call removes this stage although its type
  // and target differ.
  set_treatment_stage(chain, LoudnessNormalize{kPodcast, {-20, -3, 5}});
  set_treatment_stage(chain, LoudnessConform{YoutubeLoudness{}});
  EXPECT_EQ(chain.stages, (std::vector<AudioTreatmentStage>{LoudnessConform{YoutubeLoudness{}}}));
}

TEST(TreatmentChain, CleanupRequestsAndSplits) {
  AudioTreatmentChain chain{{{0, 1}}, {}};
  // With both flags false the request still swaps the intervals: {0, 1} is gone and no stage
  // appears.
  apply_cleanup_request(chain, {{{2, 3}, {4, 5}}, false, false});
  EXPECT_EQ(chain, (AudioTreatmentChain{{{2, 3}, {4, 5}}, {}}));
  apply_cleanup_request(chain, {{{6, 7}}, true, true});
  set_treatment_stage(chain, LoudnessConform{kPodcast});
  // Both halves carry the intervals {6, 7}, though the loudness half does not use them.
  const auto [cleanup, loudness] = split_treatment_chain(chain, TreatmentKind::Loudness);
  EXPECT_EQ(cleanup, (AudioTreatmentChain{{{6, 7}}, {RoomEcho{}, Cleanup{}}}));
  EXPECT_EQ(loudness, (AudioTreatmentChain{{{6, 7}}, {LoudnessConform{kPodcast}}}));
}

TEST(TreatmentChain, RunsTheStagesInOrderAndReportsEach) {
  const PcmBuffer input = voice_like(3, 2);
  std::vector<TreatmentKind> told;
  const auto record = [&told](TreatmentKind kind) { told.push_back(kind); };

  // An empty chain is a successful run: same samples, no loudness report and no call to the
  // recorder.
  const auto untouched = run_audio_treatment_chain({}, input, record);
  ASSERT_TRUE(untouched.has_value());
  EXPECT_EQ(untouched->buffer, input);
  EXPECT_FALSE(untouched->loudness.has_value());
  EXPECT_TRUE(told.empty());

  AudioTreatmentChain chain;
  apply_cleanup_request(chain, {{{0.0f, 3.0f}}, true, true});
  set_treatment_stage(chain, LoudnessConform{kPodcast});
  const auto treated = run_audio_treatment_chain(chain, input, record);
  ASSERT_TRUE(treated.has_value()) << treated.error().text;
  EXPECT_EQ(told, (std::vector{TreatmentKind::RoomEcho, TreatmentKind::Cleanup,
                               TreatmentKind::Loudness}));
  // The stages must keep the length, or the treated audio would drift from the picture it belongs
  // to.
  EXPECT_EQ(treated->buffer.samples.size(), input.samples.size());
  EXPECT_EQ(treated->buffer.channels, 2);
  ASSERT_TRUE(treated->loudness.has_value());
  // Loudness is judged by the reported output with half a unit of tolerance, since a real filter
  // does not land on the target exactly.
  EXPECT_NEAR(treated->loudness->output_lufs, -16, 0.5);
}

TEST(TreatmentChain, FailuresEndTheRunWithTheirKind) {
  struct Failing {
    std::string name;
    PcmBuffer input;
    std::vector<AudioTreatmentStage> stages;
    TreatmentError error;
  };
  // A target past loudnorm's range makes its graph fail after cleanup ran.
  const LoudnessNormalize too_loud{CustomLoudness{10.0, -1.0}, {-20, -1, 5}};
  // Each case fails in its only stage. The last has three whole stereo frames and one extra
  // sample: suppression handles the 6, and the gate then rejects all 7.
  const std::vector<Failing> cases = {
      {"cleanup at 44.1 kHz",
       voice_like(0.5, 1, 44100),
       {Cleanup{}},
       {TreatmentErrorKind::Cleanup, "audio cleanup needs 48000 Hz, got 44100"}},
      {"room echo at 44.1 kHz",
       voice_like(0.5, 1, 44100),
       {RoomEcho{}},
       {TreatmentErrorKind::Cleanup, "room-echo reduction needs 48000 Hz, got 44100"}},
      {"cleanup over part of a frame",
       {std::vector<float>(7), 48000, 2},
       {Cleanup{}},
       {TreatmentErrorKind::Cleanup,
        "gate_mix: 7 samples is not a whole number of 2-channel frames"}},
  };
  for (const Failing& c : cases) {
    AudioTreatmentChain chain;
    for (const AudioTreatmentStage& stage : c.stages) set_treatment_stage(chain, stage);
    bool told = false;
    // The callback comes after a stage has succeeded, so a failing first stage must leave the flag
    // false.
    const auto run = run_audio_treatment_chain(chain, c.input, [&](TreatmentKind) { told = true; });
    ASSERT_FALSE(run.has_value()) << c.name;
    EXPECT_EQ(run.error(), c.error) << c.name;
    EXPECT_FALSE(told) << c.name;
  }

  // Written out directly in kind order, as the run does not sort. Cleanup finishes and is
  // reported, then loudness fails, so the error carries the loudness kind and the cleaned audio is
  // not returned.
  AudioTreatmentChain chain{{{0.0f, 1.0f}}, {Cleanup{}, too_loud}};
  std::vector<TreatmentKind> told;
  const auto run = run_audio_treatment_chain(chain, voice_like(1, 1),
                                             [&](TreatmentKind kind) { told.push_back(kind); });
  ASSERT_FALSE(run.has_value());
  EXPECT_EQ(run.error().kind, TreatmentErrorKind::Loudness);
  EXPECT_TRUE(run.error().text.starts_with("loudness filter graph error: ")) << run.error().text;
  EXPECT_EQ(told, std::vector{TreatmentKind::Cleanup});
  EXPECT_EQ(treatment_failed_text(run.error()),
            "loudness normalization failed: " + run.error().text);
}

// The three inputs have no samples, no channels, and half of a stereo frame. They return before
// suppression and gate, unlike a buffer with whole frames plus a remainder, which is refused.
TEST(CleanupStage, LeavesBuffersWithoutAWholeFrameAlone) {
  for (const PcmBuffer& input :
       {PcmBuffer{{}, 48000, 2}, PcmBuffer{{0.5f, -0.5f}, 48000, 0}, PcmBuffer{{0.5f}, 48000, 2}}) {
    const auto output = run_cleanup_stage(input, {}, {}, std::nullopt);
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(*output, input);
  }
}

TEST(AuditionChain, BuildsEachSidesTreatment) {
  const std::vector<SpeechInterval> speech = {{0.0f, 2.0f}};
  const LoudnessReading measured{-23, -4, 6};
  // The treatment lists loudness, cleanup, room echo, while CleanupRequest lists room echo before
  // cleanup. The two flags are easy to swap in brace lists like these.
  const auto a = build_audition_chain(speech, measured, {kPodcast, true, false});
  const auto b = build_audition_chain(speech, std::nullopt, {kPodcast, true, false});
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_EQ(*a, (AudioTreatmentChain{speech, {Cleanup{}, LoudnessNormalize{kPodcast, measured}}}));
  // Without a measurement there is no loudness stage.
  EXPECT_EQ(*b, (AudioTreatmentChain{speech, {Cleanup{}}}));
  // With neither speech treatment asked for, missing speech is no error, and the measurement goes
  // unused because there is no target.
  EXPECT_EQ(*build_audition_chain({}, measured, {std::nullopt, false, false}),
            AudioTreatmentChain{});
  EXPECT_EQ(build_audition_chain({}, measured, {std::nullopt, false, true}).error(),
            (AuditionFailure{AuditionFailureCode::InvalidCommand,
                             "audio cleanup could not run for this excerpt"}));

  // The two cleanup parts match, so the excerpt is cleaned once: one
  // suppressor per channel.
  const auto a_cleanup = split_treatment_chain(*a, TreatmentKind::Loudness).first;
  const auto b_cleanup = split_treatment_chain(*b, TreatmentKind::Loudness).first;
  ASSERT_EQ(treatment_stage_kinds(a_cleanup), treatment_stage_kinds(b_cleanup));
  // The counter is compared with its earlier value, so suppressors created by other tests do not
  // matter. Two channels in one cleanup run account for the 2.
  const uint64_t before = noise_suppressors_created();
  ASSERT_TRUE(treat_audition_excerpt(a_cleanup, voice_like(2, 2)).has_value());
  EXPECT_EQ(noise_suppressors_created() - before, 2u);
}

TEST(AuditionChain, WordsItsFailures) {
  const auto chain =
      build_audition_chain({{{0.0f, 1.0f}}}, std::nullopt, {std::nullopt, true, false});
  ASSERT_TRUE(chain.has_value());
  // The text is nested: the stage names the rate it needs, and treatment_failed_text puts the kind
  // of failure in front. The chain itself builds without complaint, as the sample rate is checked
  // when it runs.
  EXPECT_EQ(treat_audition_excerpt(*chain, voice_like(0.5, 1, 44100)).error(),
            (AuditionFailure{AuditionFailureCode::ExportFailed,
                             "audio cleanup failed: audio cleanup needs 48000 Hz, got 44100"}));
  EXPECT_EQ(
      level_matching_failed("no loudness"),
      (AuditionFailure{AuditionFailureCode::ExportFailed, "level matching failed: no loudness"}));
}

}  // namespace
}  // namespace vc
