/*
 * Checks how a speech library is found for a model, how a missing one is reported, and what the
 * built-in recogniser makes of words, speech and silence. The library checks rely on the process
 * having no external library. The recognition tests open the PocketsphinxEnUs model, and one of
 * them runs the espeak-ng command to make its audio. Failures come back as an expected's error, so
 * those tests assert has_value before they read a result.
 */
#include "core/transcribe/speech_library.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/transcribe/backend_selection.h"
#include "core/transcribe/builtin_recogniser.h"
#include "core/transcribe/speech_testing.h"

namespace vc {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// This process has no external library: VELLUMCAST_SPEECH_LIBRARY is unset
// and no libcrispasr.so is installed.
TEST(SpeechLibrary, CatalogueModelsWithoutTheLibraryFailToLoadWithItsName) {
  int external = 0;
  for (const ModelCatalogueEntry& entry : model_catalogue()) {
    // Entries with a packaged file are passed over; the loop demands a load failure from the rest.
    if (!entry.packaged_file.empty()) continue;
    ++external;
    const auto library = speech_library_for(entry.id);
    ASSERT_FALSE(library.has_value()) << entry.wire_id;
    EXPECT_EQ(library.error().kind, TranscribeErrorKind::LoadFailed);
    EXPECT_THAT(transcribe_error_text(library.error()),
                StartsWith("failed to load transcription model: speech library libcrispasr.so "
                           "is not available: libcrispasr.so"))
        << entry.wire_id;
  }
  // The loop would also pass with nothing to check, so the count is pinned and has to change along
  // with the catalogue.
  EXPECT_EQ(external, 7);
  // Comparing addresses shows that the very same built-in library object is handed out.
  EXPECT_EQ(*speech_library_for(ModelId::PocketsphinxEnUs), &builtin_speech_library());
}

TEST(SpeechLibrary, WithoutAnyGgmlModuleRecognitionRunsOnTheCpu) {
  // The string alternative holds a function's name here; std::get throws, failing the test, if the
  // variant holds anything else.
  EXPECT_EQ(std::get<std::string>(ggml_device_list()), "ggml_backend_dev_count");
  EXPECT_EQ(detect_asr_backend(), AsrBackend::Cpu);
}

TEST(BuiltinRecogniser, KeepsSpokenWordsAndDropsMarks) {
  const struct {
    std::string_view word;
    std::optional<std::string> text;
  } cases[] = {
      {"hello", "hello"},       {"really(2)", "really"}, {"<s>", std::nullopt},
      {"</s>", std::nullopt},   {"<sil>", std::nullopt}, {"[NOISE]", std::nullopt},
      {"++UH++", std::nullopt}, {"(2)", "(2)"},          {"we're(12)", "we're"},
      {"a(b)", "a(b)"},
  };
  // A number in brackets is cut only when a word stands before it: really(2) gives really, while
  // (2) and a(b) stay whole.
  for (const auto& c : cases) EXPECT_EQ(pocketsphinx_word_text(c.word), c.text) << c.word;
}

TEST(BuiltinRecogniser, OpeningAMissingModelNamesTheBackends) {
  const auto session =
      open_asr_session(builtin_speech_library(), "/nonexistent/pocketsphinx/en-us.lm.bin");
  ASSERT_FALSE(session.has_value());
  EXPECT_EQ(transcribe_error_text(session.error()),
            "failed to load transcription model: Failed to open "
            "/nonexistent/pocketsphinx/en-us.lm.bin. Library was built with: [pocketsphinx]");
}

TEST(BuiltinRecogniser, TranscribesSpokenWordsInOrderWithinTheAudio) {
  const testing::TempDir dir;
  const std::string sentence =
      "hello world this is a test of the speech recognition system please call me tomorrow";
  const std::vector<float> samples =
      testing::samples_16k_mono(testing::speak_to_wav(dir, "speech.wav", sentence));
  ASSERT_FALSE(samples.empty());
  const double duration = static_cast<double>(samples.size()) / 16000.0;

  auto session =
      open_asr_session(builtin_speech_library(), model_file_path({}, ModelId::PocketsphinxEnUs));
  ASSERT_TRUE(session.has_value()) << transcribe_error_text(session.error());
  EXPECT_EQ(session->backend(), "pocketsphinx");
  EXPECT_TRUE(session->set_hotwords("unused, words", 2.0f).has_value());

  std::vector<std::pair<int32_t, int32_t>> progress;
  const auto segments = session->transcribe_chunked(
      samples, "en", [&](int32_t step, int32_t total) { progress.emplace_back(step, total); });
  ASSERT_TRUE(segments.has_value()) << transcribe_error_text(segments.error());

  std::vector<std::string> heard;
  // Starting below zero lets a first word at 0 s pass the strict comparison. The value carries
  // over from segment to segment, so the order is checked across the whole recording.
  double previous_start = -1;
  for (const SessionSegment& segment : *segments) {
    for (const SessionWord& word : segment.words) {
      heard.push_back(word.text);
      EXPECT_GT(word.start, previous_start) << word.text;
      EXPECT_LT(word.start, word.end) << word.text;
      EXPECT_LE(word.end, duration + 0.05) << word.text;
      previous_start = word.start;
    }
  }
  ASSERT_GE(heard.size(), 5u);
  ASSERT_FALSE(progress.empty());
  // The last report must have step equal to total, that is, a finished bar.
  EXPECT_EQ(progress.back().first, progress.back().second);

  // espeak-ng's voice is far from the model's training speech; the floor is
  // the measured rate (0.67) with some room.
  const double wer = testing::word_error_rate(testing::split_words(sentence), heard);
  std::printf("built-in recogniser word error rate: %.2f (%zu words heard)\n", wer, heard.size());
  // The sentence has 15 words, so 12 edits (0.80) still pass and 13 (0.87) fail.
  EXPECT_LE(wer, 0.85);

  // A second recognition on the same session starts its clock anew.
  const auto again = session->transcribe_chunked(samples, std::nullopt, nullptr);
  ASSERT_TRUE(again.has_value());
  // The first run was given a language and a progress callback and this one neither, yet the
  // segments must be equal.
  EXPECT_EQ(*again, *segments);
}

TEST(BuiltinRecogniser, NoSamplesMakeNoCallAndNoWords) {
  auto session =
      open_asr_session(builtin_speech_library(), model_file_path({}, ModelId::PocketsphinxEnUs));
  ASSERT_TRUE(session.has_value());
  const auto segments = session->transcribe_chunked({}, std::nullopt, nullptr);
  ASSERT_TRUE(segments.has_value());
  EXPECT_TRUE(segments->empty());
  // Two seconds of digital silence, unlike the empty input above, do hold samples to recognise.
  const std::vector<float> silence(16000 * 2, 0.0f);
  const auto quiet = session->transcribe_chunked(silence, std::nullopt, nullptr);
  ASSERT_TRUE(quiet.has_value());
  EXPECT_TRUE(quiet->empty());
}

}  // namespace
}  // namespace vc
