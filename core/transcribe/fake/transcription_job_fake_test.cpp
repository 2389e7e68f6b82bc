// The transcription job and diarisation through the fake speech library.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "core/media/media_testing.h"
#include "core/transcribe/diarization.h"
#include "core/transcribe/fake/fake_speech_testing.h"
#include "core/transcribe/transcription_job.h"

namespace vc {
namespace {

using testing::FakeToken;

// A folder with one second of a 440 Hz tone, which also serves as the models directory. dir must
// stay declared before media: members are built in that order, and media's initialiser uses dir.
struct JobFixture {
  testing::TempDir dir;
  std::filesystem::path media =
      testing::make_media(dir, "tone.wav", "-f lavfi -i sine=f=440:r=16000 -t 1");

  TranscriptionPlan plan(ModelId model) const {
    TranscriptionPlan p;
    p.media_path = media;
    p.model = model;
    p.models_dir = dir.path();
    return p;
  }
};

std::vector<std::string> texts(const std::vector<RecognizedWord>& words) {
  std::vector<std::string> out;
  for (const RecognizedWord& word : words) out.push_back(word.text);
  return out;
}

TEST(FakeJob, WhisperTokensBecomeWords) {
  const JobFixture fixture;
  testing::fake_script() = {};
  // The numbers after the id are start, end and DTW time in hundredths of a second. A word starts
  // at its DTW time only when that lies within the token: 10 lies in 0 to 40, so Hello starts at
  // 1/10. " wor" has 80, before its start at 90, and so starts at 9/10; the negative DTW gives way
  // to 130, or 13/10.
  testing::fake_script().whisper_segments = {{
      {50258, 0, 0, -1, "[_BEG_]"},  // a special token
      {1, 0, 40, 10, " Hel"},        // starts a word; DTW inside
      {2, 40, 60, 100, "lo"},        // glued; DTW after its end
      {3, 70, 90, 5, "   "},         // blanks only: ignored
      {4, 90, 120, 80, " wor\xff"},  // DTW before its start; bad UTF-8
      {5, 130, 150, -3, " again"},   // negative DTW
  }};
  const auto outcome = run_transcription_callback(fixture.plan(ModelId::LargeV3Turbo), {});
  ASSERT_TRUE(outcome.has_value()) << transcription_job_error_text(outcome.error());
  const auto& words = std::get<TranscribedWords>(*outcome).words;
  EXPECT_EQ(texts(words), (std::vector<std::string>{"Hello", "wor\uFFFD", "again"}));
  EXPECT_EQ(words[0].start, (Rational{1, 10}));
  // The end comes from the glued token "lo": 60 hundredths reduce to 3/5, and its DTW time of 100
  // is not used.
  EXPECT_EQ(words[0].end, (Rational{3, 5}));
  EXPECT_EQ(words[1].start, (Rational{9, 10}));
  EXPECT_EQ(words[2].start, (Rational{13, 10}));
  // The second number follows the model: 14 for this one, 13 for LargeV3 in the next test.
  EXPECT_EQ(testing::fake_script().dtw, (std::pair<int32_t, int32_t>{1, 14}));
  EXPECT_EQ(testing::fake_script().flash_attn_at_init, 0);
  // The plan names no language and the folder holds no identification model, so none reaches the
  // library.
  EXPECT_EQ(testing::fake_script().whisper_language, std::nullopt);
  // Contexts and parameter blocks must both be released by the time the job returns.
  EXPECT_EQ(testing::fake_script().whisper_contexts_open, 0);
  EXPECT_EQ(testing::fake_script().whisper_param_blocks_open, 0);
  EXPECT_THAT(testing::fake_script().whisper_flags, ::testing::Contains("token_timestamps=1"));
}

TEST(FakeJob, WhisperFailuresKeepTheirTexts) {
  const JobFixture fixture;
  testing::fake_script() = {};
  testing::fake_script().whisper_rc = 3;
  auto plan = fixture.plan(ModelId::LargeV3);
  plan.language = "en";
  const auto failed = run_transcription_callback(std::move(plan), {});
  ASSERT_FALSE(failed.has_value());
  // The prefix stands three times; comparing the whole text shows when one of them is lost or
  // added.
  EXPECT_EQ(transcription_job_error_text(failed.error()),
            "transcription failed: transcription failed: transcription failed (error code 3)");
  EXPECT_EQ(testing::fake_script().dtw, (std::pair<int32_t, int32_t>{1, 13}));
  EXPECT_EQ(testing::fake_script().whisper_language, "en");
  EXPECT_EQ(testing::fake_script().whisper_contexts_open, 0);

  // The reset clears whisper_rc, so the failed load is the only cause of the next error.
  testing::fake_script() = {};
  testing::fake_script().whisper_init_fails = true;
  const auto unloaded = run_transcription_callback(fixture.plan(ModelId::LargeV3), {});
  EXPECT_EQ(transcription_job_error_text(unloaded.error()),
            "transcription failed: failed to load transcription model: failed to load model: " +
                (fixture.dir / "ggml-large-v3-q5_0.bin").string());
}

TEST(FakeJob, HotwordsGoToTheSessionTrimmedOrMarked) {
  const JobFixture fixture;
  // Blank hotwords, the no-break space included, are not sent, the same as none. For parakeet, in
  // any letter case, the text is trimmed and U+2581 is put before each word in place of the
  // blanks; for canary it is only trimmed.
  const struct {
    std::optional<std::string> hotwords;
    std::string backend;
    std::vector<std::string> sent;
  } cases[] = {
      {"  \u00a0 ", "parakeet", {}},
      {std::nullopt, "parakeet", {}},
      {" alpha beta, gamma ", "PARAKEET", {"\u2581alpha\u2581beta,\u2581gamma"}},
      {" alpha beta, gamma ", "canary", {"alpha beta, gamma"}},
  };
  for (const auto& c : cases) {
    testing::fake_script() = {};
    testing::fake_script().backend = c.backend;
    auto plan = fixture.plan(ModelId::ParakeetTdtV3);
    plan.hotwords = c.hotwords;
    ASSERT_TRUE(run_transcription_callback(std::move(plan), {}).has_value());
    EXPECT_EQ(testing::fake_script().hotwords_sent, c.sent) << c.backend;
  }
  testing::fake_script() = {};
  // Refused hotwords end the job with the library's code; it does not go on without them.
  testing::fake_script().hotwords_rc = 5;
  auto plan = fixture.plan(ModelId::Canary1bV2);
  plan.hotwords = "x";
  EXPECT_EQ(transcription_job_error_text(run_transcription_callback(std::move(plan), {}).error()),
            "transcription failed: transcription failed: set_hotwords failed (rc=5)");
}

TEST(FakeJob, SessionProgressReachesOnlyTheShellsInstance) {
  const JobFixture fixture;
  testing::fake_script() = {};
  // The first word is trimmed to "one"; the second is all blanks and gives no word.
  testing::fake_script().session_segments = {{{" one ", 10, 50}, {"  ", 50, 60}}};
  testing::fake_script().progress_calls = {{1, 2}, {2, 2}};
  std::vector<float> shell;
  const auto outcome = run_transcription_app_events(fixture.plan(ModelId::CohereTranscribe),
                                                    [&](float f) { shell.push_back(f); });
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(texts(std::get<TranscribedWords>(*outcome).words), std::vector<std::string>{"one"});
  // Step over total: 1 of 2 gives 0.5 and 2 of 2 gives 1.0.
  EXPECT_EQ(shell, (std::vector<float>{0.5f, 1.0f}));
  EXPECT_EQ(testing::fake_script().opened_paths,
            std::vector<std::string>{(fixture.dir / "cohere-transcribe-q4_k.gguf").string()});
  // The script still holds both progress calls, so an empty vector shows that
  // run_transcription_callback does not pass the session's progress on.
  std::vector<float> one_shot;
  ASSERT_TRUE(run_transcription_callback(fixture.plan(ModelId::CohereTranscribe), [&](float f) {
                one_shot.push_back(f);
              }).has_value());
  EXPECT_TRUE(one_shot.empty());
}

TEST(FakeJob, ADetectedLanguageOutsideTheModelStopsTheJob) {
  const JobFixture fixture;
  fixture.dir.write("ecapa-lid-107-f16.gguf", "lid");
  testing::fake_script() = {};
  testing::fake_script().lid_code = "ja";
  testing::fake_script().lid_confidence = 0.8f;
  auto plan = fixture.plan(ModelId::ParakeetTdtV3);
  plan.coverage_check = true;
  const auto outcome = run_transcription_callback(std::move(plan), {});
  ASSERT_TRUE(outcome.has_value());
  // ParakeetTdtV3 does not cover "ja", and LargeV3 is the first model in suggestion order that
  // does. The gap is a successful outcome, not an error, and it comes before any recognition
  // starts.
  EXPECT_EQ(std::get<LanguageCoverageGap>(*outcome), (LanguageCoverageGap{"ja", ModelId::LargeV3}));
  EXPECT_EQ(testing::fake_script().recognitions, 0);

  // Without the check the detected language is used and reported.
  const auto words = run_transcription_callback(fixture.plan(ModelId::ParakeetTdtV3), {});
  // The script was not reset, so the identification still answers "ja" at 0.8.
  EXPECT_EQ(std::get<TranscribedWords>(*words).detected_language, "ja");
  EXPECT_EQ(testing::fake_script().session_language, "ja");
}

// Milliseconds become reduced fractions of a second: word_at(700, 1000) runs from 7/10 to 1/1.
RecognizedWord word_at(int64_t start_ms, int64_t end_ms) {
  return {"w", std::nullopt, rational_reduce(start_ms, 1000), rational_reduce(end_ms, 1000)};
}

TEST(FakeDiarization, OptionsAndSegmentsPerMethod) {
  const testing::TempDir models;
  const std::vector<float> samples(16000, 0.1f);
  std::vector<RecognizedWord> words = {word_at(0, 500), word_at(700, 1000), word_at(1400, 1600)};

  // First without the embedder file: each word is its own segment, the requested 3 speakers are
  // not passed on, and -1 leaves a word without a speaker.
  testing::fake_script() = {};
  testing::fake_script().speakers = {0, 1, -1};
  ASSERT_TRUE(assign_speakers(words, samples, speaker_model_path(models.path(), {true, 3})));
  EXPECT_EQ(testing::fake_script().diarize_segments.size(), 3u);
  EXPECT_EQ(testing::fake_script().diarize_segments[1].t0, 70);
  EXPECT_EQ(testing::fake_script().diarize_segments[1].t1, 100);
  const SpeechDiarizeOptions plain = *testing::fake_script().diarize_options;
  EXPECT_EQ(plain.method, 2);
  EXPECT_EQ(plain.speaker_count, 0);
  EXPECT_EQ(plain.max_speakers, 0);
  EXPECT_EQ(testing::fake_script().embedder_path, std::nullopt);
  EXPECT_EQ(words[0].speaker, 0u);
  EXPECT_EQ(words[1].speaker, 1u);
  EXPECT_EQ(words[2].speaker, std::nullopt);

  // Once this file exists, the same call switches to method 4 with an embedder path, and the
  // requested number of speakers takes effect.
  models.write("wespeaker-resnet34-lm.gguf", "w");
  // A request of 0 is treated like no request: count 0 with a maximum of 8. A request of 3 sets
  // both to 3.
  const struct {
    std::optional<uint32_t> requested;
    int32_t count, maximum;
  } counts[] = {{0, 0, 8}, {std::nullopt, 0, 8}, {3, 3, 3}};
  for (const auto& c : counts) {
    testing::fake_script() = {};
    testing::fake_script().speakers = {4, 2};
    // Built anew for each row, since assign_speakers writes the speakers into the words.
    std::vector<RecognizedWord> fresh = {word_at(0, 500), word_at(700, 1000), word_at(1400, 1600)};
    ASSERT_TRUE(
        assign_speakers(fresh, samples, speaker_model_path(models.path(), {true, c.requested})));
    const SpeechDiarizeOptions grouped = *testing::fake_script().diarize_options;
    EXPECT_EQ(grouped.method, 4);
    EXPECT_EQ(grouped.speaker_count, c.count);
    EXPECT_EQ(grouped.max_speakers, c.maximum);
    EXPECT_EQ(testing::fake_script().embedder_path,
              (models / "wespeaker-resnet34-lm.gguf").string());
    // Here close words share a segment: the first two are 0.2 s apart and become one, the third
    // follows after 0.4 s and starts another. So fresh[1] gets the first scripted speaker, 4, and
    // fresh[2] the second, 2.
    EXPECT_EQ(testing::fake_script().diarize_segments.size(), 2u);
    EXPECT_EQ(fresh[1].speaker, 4u);
    EXPECT_EQ(fresh[2].speaker, 2u);
  }
}

TEST(FakeDiarization, FailuresKeepTheirTexts) {
  const std::vector<float> samples(1600, 0.1f);
  // Codes 1 and -1 have texts of their own; 7 is reported by its number.
  const struct {
    int32_t rc;
    std::string text;
  } codes[] = {
      {1, "transcription failed: diarize model load failed (pyannote / foxnose embedder)"},
      {-1, "transcription failed: invalid arguments to crispasr_diarize_segments_abi"},
      {7, "transcription failed: crispasr_diarize_segments_abi returned 7"},
  };
  for (const auto& c : codes) {
    testing::fake_script() = {};
    testing::fake_script().diarize_rc = c.rc;
    std::vector<RecognizedWord> words = {word_at(0, 100)};
    const auto assigned = assign_speakers(words, samples, DiarizerOptions{});
    ASSERT_FALSE(assigned.has_value());
    EXPECT_EQ(transcribe_error_text(assigned.error()), c.text);
  }
  DiarizerOptions nul;
  nul.choice = DiarizerChoice::Foxnose;
  // The length 16 is given because a plain C string would end at the NUL after "/models/a". A path
  // handed over as a C string would be cut at the same place, so it has to be refused.
  nul.wespeaker_model_path = std::string("/models/a\0b.gguf", 16);
  std::vector<RecognizedWord> words = {word_at(0, 100)};
  EXPECT_THAT(transcribe_error_text(assign_speakers(words, samples, nul).error()),
              ::testing::StartsWith("transcription failed: foxnose_embedder_path contains NUL: "));
}

TEST(FakeDiarization, TheScanReturnsSpeakersOrIsCancelled) {
  const JobFixture fixture;
  // One answer comes back per span, in order: speaker 1 for the first, none for the second, whose
  // scripted answer is -1.
  const std::vector<WordSpan> spans = {{Rational{}, Rational{1, 2}},
                                       {Rational{3, 5}, Rational{1, 1}}};
  testing::fake_script() = {};
  testing::fake_script().speakers = {1, -1};
  std::vector<float> progress;
  ScanSink scan = new_scan_sink(1'000'000, std::make_shared<std::atomic<bool>>(false),
                                [&](float f) { progress.push_back(f); });
  const auto speakers = run_diarization(fixture.media, fixture.dir.path(), {true, std::nullopt},
                                        {std::nullopt, 16000, 1}, spans, scan);
  ASSERT_TRUE(speakers.has_value());
  EXPECT_EQ(std::get<std::vector<std::optional<uint32_t>>>(*speakers),
            (std::vector<std::optional<uint32_t>>{1u, std::nullopt}));
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 1.0f);

  testing::fake_script() = {};
  // The flag is already set when the scan starts. Cancelling is a value of the result, not an
  // error, and the library is not asked to diarise.
  ScanSink cancelled = new_scan_sink(1'000'000, std::make_shared<std::atomic<bool>>(true), {});
  const auto stopped = run_diarization(fixture.media, fixture.dir.path(), {true, std::nullopt},
                                       {std::nullopt, 16000, 1}, spans, cancelled);
  ASSERT_TRUE(stopped.has_value());
  EXPECT_TRUE(std::holds_alternative<DiarizationCancelled>(*stopped));
  EXPECT_EQ(testing::fake_script().diarize_calls, 0);
}

}  // namespace
}  // namespace vc
