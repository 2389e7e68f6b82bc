/*
 * Checks the transcription job from the outside, on speech and media generated into a fresh
 * temporary folder, and then its pieces one at a time with hand-made numbers. The whole-job tests
 * build their plan with plan_for and look at the words or the error text that comes back; the
 * first also watches the progress reports and the temporary files held. The later tests cover
 * progress forwarding, hotword marking, word timing, trimming by energy, the grouping of words
 * into turns and the choice of diarizer.
 */
#include "core/transcribe/transcription_job.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <vector>

#include "core/media/media_testing.h"
#include "core/transcribe/diarization.h"
#include "core/transcribe/speech_testing.h"

namespace vc {
namespace {

// Open files and maps of this process in the temporary directory.
size_t temporary_files_held() {
  const std::string temp = std::filesystem::temp_directory_path().string();
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    // A deleted file that is still open shows its old path with a suffix, so the prefix test
    // counts it too. A link that cannot be read gives an empty path and is not counted.
    if (std::filesystem::read_symlink(entry.path(), error).string().starts_with(temp)) ++count;
  }
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    // The path follows a space in a maps line. A file both open and mapped counts twice, which
    // does no harm because the counts are just compared with each other.
    if (line.find(" " + temp) != std::string::npos) ++count;
  }
  return count;
}

// The rest of the plan keeps its defaults, so no speakers are asked for. The models folder is the
// media's own, where these tests put no model.
TranscriptionPlan plan_for(const std::filesystem::path& media, ModelId model) {
  TranscriptionPlan plan;
  plan.media_path = media;
  plan.model = model;
  plan.models_dir = media.parent_path();
  return plan;
}

// Integer division drops what is below a millisecond; 617/500 s gives 1234.
int64_t ms(const Rational& time) {
  return time.num * 1000 / time.den;
}

TEST(TranscriptionJob, TranscribesSpeechWithTheBuiltInRecogniser) {
  const testing::TempDir dir;
  const std::filesystem::path wav = testing::speak_to_wav(
      dir, "speech.wav", "hello world this is a test of the speech recognition system");
  const auto audio_ms = static_cast<int64_t>(testing::samples_16k_mono(wav).size() / 16);
  // Taken before the job starts, so that files the test itself holds cancel out in both
  // comparisons at the end.
  const size_t descriptors = temporary_files_held();

  std::vector<float> progress;
  size_t held_during = 0;
  const auto outcome =
      run_transcription_app_events(plan_for(wav, ModelId::PocketsphinxEnUs), [&](float f) {
        progress.push_back(f);
        // The job's temporary file is gone once it returns, so the count has to be taken from
        // inside its progress calls.
        held_during = std::max(held_during, temporary_files_held());
      });
  ASSERT_TRUE(outcome.has_value()) << transcription_job_error_text(outcome.error());
  const auto& words = std::get<TranscribedWords>(*outcome);
  EXPECT_EQ(words.detected_language, std::nullopt);
  EXPECT_EQ(words.sample_rate, 16000u);
  ASSERT_GE(words.words.size(), 5u);
  // Starts below zero so that a first word at 0 ms still passes the strict comparison.
  int64_t previous = -1;
  bool past_a_second = false;
  for (const RecognizedWord& word : words.words) {
    EXPECT_GT(ms(word.start), previous) << word.text;
    EXPECT_LT(ms(word.start), ms(word.end)) << word.text;
    EXPECT_LE(ms(word.end), audio_ms + 50) << word.text;
    // A reduced fraction of whole milliseconds has a denominator that divides 1000, as 617/500
    // does; 1/16 would fail, since 1000 % 16 is 8.
    EXPECT_EQ(1000 % word.start.den, 0) << word.text;  // whole milliseconds
    past_a_second |= ms(word.start) > 1000;
    previous = ms(word.start);
  }
  EXPECT_TRUE(past_a_second);
  // The job marks 0.0 and 1.0 itself, so a third report must come from the recognition in between.
  ASSERT_GE(progress.size(), 3u);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), 1.0f);
  // The temporary audio file and its map are gone with the job.
  EXPECT_GT(held_during, descriptors);
  EXPECT_EQ(temporary_files_held(), descriptors);
}

TEST(TranscriptionJob, AudioFailuresAndSilence) {
  const testing::TempDir dir;
  const auto video = testing::make_media(dir, "video.mp4", testing::test_video_args("64x64", "10"));
  const auto no_audio = run_transcription_callback(plan_for(video, ModelId::PocketsphinxEnUs), {});
  ASSERT_FALSE(no_audio.has_value());
  EXPECT_EQ(transcription_job_error_text(no_audio.error()),
            "audio decode failed: no audio stream in container");

  const auto silence =
      testing::make_media(dir, "silence.wav", "-f lavfi -i anullsrc=r=16000:cl=mono -t 2");
  // Silence is a success with an empty word list, not an error, and the sample count still covers
  // the full 2 s at 16000 per second.
  const auto quiet = run_transcription_callback(plan_for(silence, ModelId::PocketsphinxEnUs), {});
  ASSERT_TRUE(quiet.has_value()) << transcription_job_error_text(quiet.error());
  EXPECT_TRUE(std::get<TranscribedWords>(*quiet).words.empty());
  EXPECT_EQ(std::get<TranscribedWords>(*quiet).sample_count, 32000u);
}

TEST(TranscriptionJob, ModelsThatRecogniseNoWordsAreRefusedFirst) {
  for (const ModelId model : {ModelId::LidEcapa, ModelId::WespeakerResnet34Lm}) {
    // The media path does not exist, yet the error speaks of the model: the model is refused
    // before the audio is touched.
    const auto refused = run_transcription_callback(plan_for("/nonexistent/a.wav", model), {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(transcription_job_error_text(refused.error()),
              "transcription failed: failed to load transcription model: model '" +
                  std::string(model_wire_id(model)) + "' cannot transcribe");
  }
}

TEST(TranscriptionJob, ForwardsTheLibrarysProgressClamped) {
  std::vector<float> seen;
  // Four calls give three values: 1/4 passes as 0.25, 5/4 is cut to 1, a total of 0 is dropped and
  // -1/2 is raised to 0.
  const SessionProgress forward = forward_session_progress([&](float f) { seen.push_back(f); });
  forward(1, 4);
  forward(5, 4);
  forward(3, 0);
  forward(-1, 2);
  EXPECT_EQ(seen, (std::vector<float>{0.25f, 1.0f, 0.0f}));
}

TEST(TranscriptionJob, HotwordsForParakeetAreMarked) {
  // Spaces inside a piece become marks as well, while the comma between pieces stays as the
  // separator.
  EXPECT_EQ(normalize_hotwords("alpha beta, gamma"), "\u2581alpha\u2581beta,\u2581gamma");
  // Blank pieces vanish with their commas, and a piece that already carries the mark does not get
  // a second one.
  EXPECT_EQ(normalize_hotwords(" , \u2581delta ,,"), "\u2581delta");
  EXPECT_EQ(normalize_hotwords(""), "");
}

TEST(TranscriptionJob, SessionWordsAreTimedInWholeMilliseconds) {
  // Times round to the nearest millisecond: 1.2344 s is 1234 ms, or 617/500, and 1.2346 s is 1235
  // ms, or 247/200. Cutting off would give 1234 for both.
  const auto word = timed_word_from_seconds("a", 1.2344, 1.2346);
  ASSERT_TRUE(word.has_value());
  EXPECT_EQ(word->start, (Rational{617, 500}));
  EXPECT_EQ(word->end, (Rational{247, 200}));
  // Negative times are raised to zero, but a time that is not a number is refused below, as it has
  // no place to be moved to.
  const auto backwards = timed_word_from_seconds("b", -0.5, -1.0);
  EXPECT_EQ(backwards->start, Rational{});
  EXPECT_EQ(backwards->end, Rational{});
  const auto broken = timed_word_from_seconds("c", std::nan(""), 1.0);
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().kind, TranscribeErrorKind::InvalidWordSpan);
}

// A word of `length_ms` at 0.5 of full scale with quiet stretches at its ends.
std::vector<float> word_samples(int quiet_head_ms, int loud_ms, int quiet_tail_ms) {
  std::vector<float> samples;
  for (int i = 0; i < quiet_head_ms * 16; ++i) samples.push_back(0.0f);
  // The sign flips with each sample, so the level is 0.5 wherever a window falls; 16 samples make
  // a millisecond.
  for (int i = 0; i < loud_ms * 16; ++i) samples.push_back(i % 2 == 0 ? 0.5f : -0.5f);
  for (int i = 0; i < quiet_tail_ms * 16; ++i) samples.push_back(0.0f);
  return samples;
}

TEST(TranscriptionJob, RefinementTrimsQuietEnds) {
  // The minimum trim is measured after padding. A 150 ms tail ends at 850 + 30 = 880, a trim of
  // 120, which is just enough; a 140 ms tail would trim 110 and is left alone. At the head, 100 -
  // 20 = 80 is just enough and 90 - 20 = 70 is not. The 50 ms word keeps its end because 20 + 30
  // already reaches it.
  const struct {
    const char* name;
    int head, loud, tail;
    int64_t start_ms, end_ms;
  } cases[] = {
      {"quiet tail of 150 ms", 0, 850, 150, 0, 880},
      {"quiet tail of 140 ms", 0, 860, 140, 0, 1000},
      {"quiet head of 100 ms", 100, 900, 0, 80, 1000},
      {"quiet head of 90 ms", 90, 910, 0, 0, 1000},
      {"loud throughout", 0, 1000, 0, 0, 1000},
      {"a 50 ms word", 0, 20, 30, 0, 50},
  };
  for (const auto& c : cases) {
    const std::vector<float> samples = word_samples(c.head, c.loud, c.tail);
    const int total = c.head + c.loud + c.tail;
    std::vector<RecognizedWord> words = {
        {"w", std::nullopt, Rational{}, rational_reduce(total, 1000)}};
    refine_word_bounds_by_energy(words, samples, RefineParams{});
    EXPECT_EQ(ms(words[0].start), c.start_ms) << c.name;
    EXPECT_EQ(ms(words[0].end), c.end_ms) << c.name;
  }
  // A peak of 0.001 is below min_peak, 0.005, so the word is too quiet to judge and keeps its
  // bounds.
  std::vector<RecognizedWord> quiet = {{"q", std::nullopt, Rational{}, Rational{1, 1}}};
  refine_word_bounds_by_energy(quiet, std::vector<float>(16000, 0.001f), RefineParams{});
  EXPECT_EQ(quiet[0].end, (Rational{1, 1}));
}

// Rounds to whole milliseconds, so that a binary fraction just under the intended value does not
// lose one.
RecognizedWord word_at(double start, double end) {
  return {"", std::nullopt, rational_reduce(static_cast<int64_t>(std::lround(start * 1000)), 1000),
          rational_reduce(static_cast<int64_t>(std::lround(end * 1000)), 1000)};
}

TEST(Diarization, GroupsWordsIntoSpeechTurns) {
  // The pairs are half-open index ranges. The 0.2 s gap keeps the first two words together; the
  // 0.4 s gap starts a new turn.
  const std::vector<RecognizedWord> close = {word_at(0, 0.5), word_at(0.7, 1.0), word_at(1.4, 1.6)};
  EXPECT_EQ(group_words_for_diarization(close),
            (std::vector<std::pair<size_t, size_t>>{{0, 2}, {2, 3}}));
  // The gap is again 0.2 s but the words split, and the segment of the 5 s word is expected to end
  // at 2.0. Speaker -1 stands for none assigned yet.
  const std::vector<RecognizedWord> long_word = {word_at(0, 5.0), word_at(5.2, 5.5)};
  const auto groups = group_words_for_diarization(long_word);
  EXPECT_EQ(groups, (std::vector<std::pair<size_t, size_t>>{{0, 1}, {1, 2}}));
  const auto segments = word_ranges_to_diarization_segments(long_word, groups);
  EXPECT_DOUBLE_EQ(segments[0].end, 2.0);
  EXPECT_EQ(segments[0].speaker, -1);
  EXPECT_EQ(seconds_to_centiseconds(std::nan("")), 0);
  // A value beyond the integer's range must saturate, because converting it directly is undefined
  // in C++.
  EXPECT_EQ(seconds_to_centiseconds(1e300), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(seconds_to_centiseconds(1.234), 123);
}

TEST(Diarization, TheSpeakerModelFileChoosesTheMethod) {
  const testing::TempDir models;
  const DiarizerOptions without = speaker_model_path(models.path(), {true, 3});
  EXPECT_EQ(without.choice, DiarizerChoice::SegmentsOnly);
  EXPECT_EQ(without.max_speakers, 3u);
  // One byte is enough to change the choice, so the file's presence decides and its content is not
  // examined here.
  models.write("wespeaker-resnet34-lm.gguf", "w");
  // A count of 0 means unknown: no fixed count is set and the maximum becomes 8, where the 3 above
  // became the maximum itself.
  const DiarizerOptions with = speaker_model_path(models.path(), {true, 0});
  EXPECT_EQ(with.choice, DiarizerChoice::Foxnose);
  EXPECT_EQ(with.speaker_count, std::nullopt);
  EXPECT_EQ(with.max_speakers, 8u);
  EXPECT_EQ(with.wespeaker_model_path, models / "wespeaker-resnet34-lm.gguf");
}

TEST(Diarization, WithoutTheLibraryTheBuiltInDiarizerAnswers) {
  // Silence holds no voice: the word keeps no speaker, and nothing fails.
  std::vector<RecognizedWord> words = {word_at(0, 1)};
  ASSERT_TRUE(assign_speakers(words, std::vector<float>(16000), DiarizerOptions{}));
  EXPECT_EQ(words[0].speaker, std::nullopt);
  DiarizerOptions foxnose;
  foxnose.choice = DiarizerChoice::Foxnose;
  EXPECT_EQ(assign_speakers(words, {}, foxnose).error().detail,
            "DiarizerChoice::Foxnose needs wespeaker_model_path");
}

}  // namespace
}  // namespace vc
