/*
 * Checks when a stored analysis is reused, what analyzeAudio answers for silence and for a file
 * without a readable length, and how a cleanup stage is refused when there are no words. The cache
 * test calls the prepare and store steps directly and never decodes audio, so four bytes are
 * enough for its talk.wav. The analyzeAudio tests send whole requests and compare the JSON, the
 * events and the session's cache.
 */
#include "core/ipc/analysis_ops.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "core/base/temp_dir_testing.h"
#include "core/ipc/analysed_project_testing.h"
#include "core/ipc/dispatcher.h"
#include "core/ipc/dispatcher_testing.h"
#include "core/ipc/event_sink.h"
#include "core/ipc/session.h"
#include "core/media/media_testing.h"
#include "core/project/meta.h"
#include "core/project/session_load_testing.h"

namespace vc {
namespace {

using dispatcher_testing::AnalysedProject;
using dispatcher_testing::envelope;

// The job the prepare step makes, or the cached analysis it answers with.
bool answers_from_cache(Dispatcher& dispatcher, std::optional<uint32_t> track = std::nullopt) {
  // The key is built anew on each call from the file and the model as they are now, so a call
  // after a change shows whether that change reaches the key. Nothing is stored here.
  auto prepared = prepare_audio_analysis(dispatcher, 1, track);
  EXPECT_TRUE(prepared);
  return prepared && std::holds_alternative<AudioAnalysis>(*prepared);
}

// Puts a made-up analysis under the key of a real job. It needs a cache miss to start from, and
// its asserts end only this helper, not the test that calls it.
void cache_the_next_job(Dispatcher& dispatcher) {
  auto prepared = prepare_audio_analysis(dispatcher, 1, std::nullopt);
  ASSERT_TRUE(prepared);
  ASSERT_TRUE(std::holds_alternative<AudioAnalysisJob>(*prepared));
  (void)store_audio_analysis(dispatcher, std::get<AudioAnalysisJob>(*prepared).key,
                             AudioAnalysis{1, AnalysisBasis::WholeSource, {}, {}, {}, {}, {}});
}

TEST(PrepareAudioAnalysis, TheCacheAnswersOnlyTheSameKey) {
  // Words are asked for so that an edit model is loaded and the key holds a plan, which the strike
  // at the end then changes.
  AnalysedProject open(true);
  open.dir.write("talk.wav", "RIFF");
  cache_the_next_job(open.dispatcher);
  EXPECT_TRUE(answers_from_cache(open.dispatcher));
  // An explicit track 0 is a different key from no track at all.
  EXPECT_FALSE(answers_from_cache(open.dispatcher, 0)) << "another track";

  // Only the time moves; the bytes and the size stay the same, so the miss below comes from the
  // file's time alone.
  std::filesystem::last_write_time(
      open.media(), std::filesystem::last_write_time(open.media()) + std::chrono::seconds(1));
  EXPECT_FALSE(answers_from_cache(open.dispatcher)) << "a touched file";

  // Cached again under the new file time, so that the last miss can only come from the edit.
  cache_the_next_job(open.dispatcher);
  EXPECT_TRUE(answers_from_cache(open.dispatcher));
  const std::string struck = envelope(
      open.dispatcher, R"({"id":1,"op":"toggleStrikeWords","words":[12],"origin":"text"})");
  ASSERT_NE(struck.find(R"("status":"ok")"), std::string::npos) << struck;
  EXPECT_FALSE(answers_from_cache(open.dispatcher)) << "an edit";
}

TEST(AnalyzeAudio, DigitalSilenceIsDeclinedAndCached) {
  AnalysedProject open(false);
  (void)testing::make_media(open.dir, "talk.wav",
                            "-f lavfi -i anullsrc=r=16000:cl=mono -t 10 -c:a pcm_s16le");
  const std::string request = R"({"id":1,"op":"analyzeAudio","source_id":1})";
  // Silence is not an error: the status is ok and the reason stands in "declined". No edit model
  // is loaded, hence the basis "wholeSource".
  const std::string declined =
      R"({"id":1,"status":"ok","payload":{"kind":"audioAnalyzed","analysis":{"programme_ms":10000,)"
      R"("basis":"wholeSource","loudness":null,"declined":"noAudio","noise":null,"room_echo":null,)"
      R"("dynamics":null}}})";
  RecordingEventSink first;
  EXPECT_EQ(envelope(open.dispatcher, request, first), declined);
  EXPECT_FALSE(first.events.empty());
  // A declined analysis is kept like any other.
  ASSERT_TRUE(open.dispatcher.session->audio_analysis);
  // A separate sink for the repeat: the same JSON with no progress event shows that nothing was
  // scanned again.
  RecordingEventSink again;
  EXPECT_EQ(envelope(open.dispatcher, request, again), declined);
  EXPECT_TRUE(again.events.empty());
}

TEST(AnalyzeAudio, WithoutAPlanTheSourcesLengthMustBeReadable) {
  AnalysedProject open(false);
  // The same four bytes get through the preparation in the cache test, where a plan is loaded.
  // Here the length can only come from the file.
  open.dir.write("talk.wav", "RIFF");
  const std::string answer =
      envelope(open.dispatcher, R"({"id":1,"op":"analyzeAudio","source_id":1})");
  // Matched only up to the colon, as the text after it comes from the failed read.
  EXPECT_NE(answer.find(R"("code":"io","message":"could not read the source's length: )"),
            std::string::npos)
      << answer;
  EXPECT_FALSE(open.dispatcher.session->audio_analysis);
}

TEST(CleanupSpeechSpans, NeedsTheWordsOfEveryStageAskedFor) {
  const std::string rest =
      " a transcript: it uses the transcribed words to decide which parts of the timeline are "
      "speech. Transcribe this source first, or export without ";
  const struct {
    bool room_echo, cleanup;
    std::string refusal;  // empty: no stage, nothing to check
  } cases[] = {
      {false, false, ""},
      {false, true, "audio cleanup needs" + rest + "cleanup."},
      {true, false, "room-echo reduction needs" + rest + "room-echo reduction."},
      {true, true, "room-echo reduction and audio cleanup need" + rest + "them."},
  };
  AnalysedProject bare(false);
  AnalysedProject spoken(true);
  // Each row is tried on both projects: the one without words must refuse, the one with words must
  // give spans.
  for (const auto& c : cases) {
    const auto refused = cleanup_speech_spans(bare.dispatcher, c.room_echo, c.cleanup, {}, false);
    const auto spans = cleanup_speech_spans(spoken.dispatcher, c.room_echo, c.cleanup, {}, false);
    ASSERT_TRUE(spans) << spans.error().message;
    if (c.refusal.empty()) {
      ASSERT_TRUE(refused);
      // With no stage asked for, the call succeeds with an empty value, even without a transcript.
      EXPECT_EQ(*refused, std::nullopt);
      EXPECT_EQ(*spans, std::nullopt);
      continue;
    }
    EXPECT_EQ(refused, std::unexpected(IpcError{IpcErrorCode::InvalidCommand, c.refusal}));
    ASSERT_TRUE(*spans);
    EXPECT_FALSE((*spans)->speech_spans.empty());
    EXPECT_EQ((*spans)->room_echo, c.room_echo);
    EXPECT_EQ((*spans)->cleanup, c.cleanup);
  }
  // The project's settings decide which stages the audio render prepares.
  ASSERT_TRUE(set_room_echo_setting(bare.project(), RoomEchoSetting::On));
  EXPECT_EQ(room_echo_enabled(bare.dispatcher), true);
  bare.dir.write("talk.wav", "RIFF");
  const auto prepared =
      prepare_audio_render(bare.dispatcher, AudioRenderRequest{1, false, false, std::nullopt});
  ASSERT_FALSE(prepared);
  // Row 2 is room echo alone. The request has no field for that stage, so the refusal shows that
  // the stored setting brought it in.
  EXPECT_EQ(prepared.error().message, cases[2].refusal);
}

}  // namespace
}  // namespace vc
