/*
 * Exercises the operations in two ways: JSON requests sent through a Dispatcher, whose reply text
 * is compared, and direct calls of the prepare and commit functions. No recognition or diarisation
 * job runs; words and speaker assignments are made by hand and given to the commit step, and
 * requests that would start a job are refused before it. Results are looked for in the reply, in
 * the cached edit model and in the project store, in some tests after closing and reopening the
 * project. Each test makes its own dispatcher, so the tests share no state and can run in any
 * order.
 */
#include "core/ipc/transcription_ops.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/base/temp_dir_testing.h"
#include "core/ipc/dispatcher.h"
#include "core/ipc/dispatcher_testing.h"
#include "core/ipc/reply.h"
#include "core/ipc/session.h"
#include "core/project/meta.h"
#include "core/project/session_load_testing.h"
#include "core/project/undo_log.h"

namespace vc {
namespace {

using dispatcher_testing::envelope;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

// The size of large-v3's file in the catalogue.
constexpr uint64_t kLargeV3Size = 1'081'140'203;

// A project at talk.vellumcast whose primary source 1 is talk.wav beside it,
// placed over 10 s.
struct OpenProject {
  // Declared before the dispatcher and so destroyed after it: the session is gone before the
  // directory that holds its project file.
  testing::TempDir dir;
  Dispatcher dispatcher;
  OpenProject() {
    dispatcher_testing::install_new_project(dispatcher, dir / "talk.vellumcast");
    session_load_testing::add_source(project());
    session_load_testing::add_placement(project(), 0, 10, 1);
    // Four bytes are enough, since the prepare step only needs the file to be there and nothing
    // here decodes it.
    dir.write("talk.wav", "RIFF");
  }
  Project& project() { return dispatcher.session->project; }
  // Dereferences an optional, so it may be called only after a commit has installed a model; the
  // fixture starts without one.
  EditModel& model() { return *dispatcher.session->edit_model; }
  std::string send(const std::string& request) { return envelope(dispatcher, request); }
  // value() throws when the query fails, so a bad statement ends the test instead of passing as a
  // number.
  int64_t query(std::string_view sql) { return query_int64(project().connection(), sql).value(); }
};

// Doubled braces are fmt's way of writing one literal brace. The directory goes into the JSON
// unescaped, so it must not hold quotes or backslashes.
std::string transcribe_request(int64_t source, std::string_view model, const fs::path& dir) {
  return fmt::format(
      R"({{"id":1,"op":"transcribe","source_id":{},"model_id":"{}","models_dir":"{}"}})", source,
      model, dir.string());
}

// Gives word n, counted from 0, the half second from n + 1/2 to n + 1: the first runs from 1/2 to
// 1, the third from 5/2 to 3. That leaves half a second of silence before each word.
std::vector<RecognizedWord> words_of(std::initializer_list<std::string_view> texts) {
  std::vector<RecognizedWord> words;
  int64_t second = 0;
  for (std::string_view text : texts) {
    // Both fractions are already in lowest terms, because 2n + 1 is odd, so they can be compared
    // directly with what comes back from the store.
    words.push_back(
        {std::string(text), std::nullopt, Rational{2 * second + 1, 2}, Rational{second + 1, 1}});
    ++second;
  }
  return words;
}

// The events go to a local sink and are lost, so a test that checks them calls
// commit_transcription itself. No language is requested here, which leaves detection as the only
// new source of one.
ReplyOutcome commit(OpenProject& open, std::span<const RecognizedWord> words,
                    std::optional<std::string> detected = std::nullopt, SourceId source = 1) {
  RecordingEventSink sink;
  return commit_transcription(open.dispatcher, source, words, Rational{10, 1}, detected,
                              std::nullopt, sink);
}

// Each request also breaks a later check, and the error that wins shows the order. With no project
// open, the two bad model ids are still reported first, and only a usable recogniser gets as far
// as no_project_open.
TEST(TranscriptionOps, TranscribeRefusesInOrderModelProjectSource) {
  Dispatcher none;
  EXPECT_THAT(
      envelope(none, transcribe_request(1, "small", "/m")),
      HasSubstr(R"("code":"invalid_command","message":"unknown transcription model id: small")"));
  EXPECT_THAT(envelope(none, transcribe_request(1, "lid-ecapa", "/m")),
              HasSubstr(R"("message":"model 'lid-ecapa' cannot transcribe")"));
  EXPECT_THAT(envelope(none, transcribe_request(1, "large-v3", "/m")),
              HasSubstr(R"("code":"no_project_open")"));
  // The JSON escape decodes to a real NUL byte. The model id "x" is unknown as well, yet the
  // directory is the error reported, so that check runs before the prepare step.
  EXPECT_THAT(
      envelope(
          none,
          R"({"id":1,"op":"transcribe","source_id":1,"model_id":"x","models_dir":"/a\u0000b"})"),
      HasSubstr(R"("code":"invalid_command","message":"models_dir must not contain a NUL byte)"));

  OpenProject open;
  EXPECT_THAT(open.send(transcribe_request(2, "large-v3", "/m")),
              HasSubstr(R"("code":"invalid_command","message":"source 2 is not the project's )"
                        R"(active source; import it before transcribing")"));
  // With the media file removed and a model file of the full size in place, the model check passes
  // and the missing media is what remains to be refused.
  fs::remove(open.dir / "talk.wav");
  testing::TempDir models;
  fs::resize_file(models.write("ggml-large-v3-q5_0.bin"), kLargeV3Size);
  EXPECT_THAT(open.send(transcribe_request(1, "large-v3", models.path())),
              HasSubstr(R"("code":"io","message":"source media file is missing (relink )"
                        R"(required): talk.wav")"));
}

// Model files made as sparse files of the catalogue's size, or of another.
TEST(TranscriptionOps, OnlyAModelFileOfTheCatalogueSizeIsDownloaded) {
  OpenProject open;
  ASSERT_TRUE(set_hotwords(open.project(), "Vellumcast, Tuesday").has_value());
  const testing::TempDir models;
  const fs::path file = models.write("ggml-large-v3-q5_0.bin");
  fs::resize_file(file, kLargeV3Size);
  // Accepted although the file holds no real model, because its size is what decides.
  auto prepared = prepare_transcription(open.dispatcher, 1, "large-v3", models.path());
  ASSERT_TRUE(prepared.has_value()) << prepared.error().message;
  EXPECT_EQ(prepared->plan.media_path, open.dir / "talk.wav");
  EXPECT_EQ(prepared->plan.model, ModelId::LargeV3);
  EXPECT_EQ(prepared->plan.models_dir, models.path());
  EXPECT_EQ(prepared->plan.hotwords, "Vellumcast, Tuesday");
  EXPECT_EQ(prepared->plan.decode_spec, (AudioDecodeSpec{std::nullopt, 16000, 1}));

  fs::resize_file(file, 1000);
  prepared = prepare_transcription(open.dispatcher, 1, "large-v3", models.path());
  EXPECT_EQ(prepared.error(),
            (IpcError{IpcErrorCode::ModelUnavailable,
                      "transcription model 'large-v3' is not downloaded; fetch it before "
                      "transcribing"}));
  // The status operation tells a wrong size apart as "mismatched" and gives the bytes found, where
  // the prepare step above reports the same file as not downloaded.
  const std::string dir = models.path().string();
  EXPECT_EQ(
      open.send(fmt::format(
          R"({{"id":2,"op":"modelLocalStatus","model_id":"large-v3","models_dir":"{}"}})", dir)),
      R"({"id":2,"status":"ok","payload":{"kind":"modelStatus","model_id":"large-v3",)"
      R"("status":"mismatched","bytes_downloaded":1000}})");
  // Two of the three ids are unknown. The first of them is named and the whole request fails, so
  // not even large-v3 gets a status.
  EXPECT_THAT(
      open.send(fmt::format(
          R"({{"id":3,"op":"modelLocalStatuses","model_ids":["large-v3","x","y"],"models_dir":"{}"}})",
          dir)),
      HasSubstr(R"("code":"invalid_command","message":"unknown transcription model id: x")"));
}

TEST(TranscriptionOps, CommitStoresTheWordsAndInstallsAFreshModel) {
  OpenProject open;
  // Stored unreduced on purpose: the model is expected to hold 1/50 below.
  ASSERT_TRUE(set_crossfade_duration(open.project(), Rational{20, 1000}).has_value());
  // An explicit choice is in place before the commit, so that the detected "fr" has something it
  // must not replace.
  ASSERT_TRUE(set_project_language(open.project(), ProjectLanguage{"de", LanguageOrigin::Explicit})
                  .has_value());
  RecordingEventSink sink;
  const std::vector<RecognizedWord> words = words_of({"hello", "there", "friend"});
  const auto reply = commit_transcription(open.dispatcher, 1, words, Rational{10, 1},
                                          std::string("fr"), std::nullopt, sink);
  ASSERT_TRUE(reply.has_value()) << reply.error().message;
  // Gaps before, between and after the three words.
  EXPECT_EQ(reply, ReplyOutcome(replies::Transcribed{3, 4, "fr"}));
  const EditModel& model = open.model();
  EXPECT_EQ(model.transcript.words.size(), 3u);
  // One clip, since nothing has been cut from the new words yet.
  EXPECT_EQ(model.edit_state.timeline->timeline.clips.size(), 1u);
  EXPECT_TRUE(model.undo.empty());
  EXPECT_TRUE(model.redo.empty());
  EXPECT_EQ(model.crossfade_duration, (Rational{1, 50}));
  EXPECT_EQ(get_project_language(open.project()).value(),
            (ProjectLanguage{"de", LanguageOrigin::Explicit}));
  // Exactly one event: the commit sends only the closing 1.0, and the opening 0.0 belongs to
  // transcribe_source.
  EXPECT_EQ(sink.events, std::vector{EngineEvent(events::TranscriptionProgress{1.0f})});

  const fs::path path = open.project().path();
  // Has to be a copy, because `model` refers into the session that is reset on the next line.
  const SourceTranscript committed = model.transcript;
  // Closing first makes sure that the transcript compared below is read from the project file and
  // not from the cached model.
  open.dispatcher.session.reset();
  auto reopened = open_project_session(path);
  ASSERT_TRUE(reopened.has_value()) << reopened.error().message;
  ASSERT_TRUE(reopened->edit_model.has_value());
  EXPECT_EQ(reopened->edit_model->transcript, committed);
  EXPECT_EQ(reopened->edit_model->edit_state.timeline->timeline.clips.size(), 1u);
}

TEST(TranscriptionOps, ADetectedLanguageIsStoredWhenNoneWasChosen) {
  OpenProject open;
  // Given in capitals and expected back as "fr", marked as detected because nobody asked for a
  // language.
  ASSERT_TRUE(commit(open, words_of({"bonjour"}), "FR").has_value());
  EXPECT_EQ(get_project_language(open.project()).value(),
            (ProjectLanguage{"fr", LanguageOrigin::Detected}));
}

// The source was replaced while the job ran: its words would be hidden.
TEST(TranscriptionOps, CommitRefusesASourceThatIsNoLongerActive) {
  OpenProject open;
  // Source 2 was never added. To the commit this looks the same as a source that has been
  // replaced, since it only compares the id with the primary one.
  const auto stale = commit(open, words_of({"lost"}), std::nullopt, 2);
  EXPECT_EQ(stale, ReplyOutcome(std::unexpected(invalid_command(
                       "source 2 is not the project's active source; import it before "
                       "transcribing"))));
  EXPECT_EQ(open.query("SELECT count(*) FROM words"), 0);
  // The refusal comes before the words are stored and before a model is installed, so the session
  // still has none.
  EXPECT_FALSE(open.dispatcher.session->edit_model.has_value());
}

// The edit history names the words of the previous pass; replaying it over the
// new words would fail the next open or strike other words.
TEST(TranscriptionOps, ATranscriptionAgainClearsTheEditHistory) {
  OpenProject open;
  ASSERT_TRUE(commit(open, words_of({"one", "two", "three"})).has_value());
  const WordId second = open.model().transcript.words[1].id;
  // Deletes "two" and then the word with the next id, which relies on ids within one transcript
  // following each other. Two commands give two steps in the history.
  for (int i = 0; i < 2; ++i) {
    EXPECT_THAT(open.send(fmt::format(R"({{"id":5,"op":"applyCommand","command":{{"kind":)"
                                      R"("DeleteWords","words":[{}]}},"origin":"text"}})",
                                      second.value + i)),
                HasSubstr(R"("status":"ok")"));
  }
  // After one undo there is a step to undo and a step to redo, and both rows are still stored, so
  // the second transcription has to clear both directions.
  EXPECT_THAT(open.send(R"({"id":6,"op":"undo"})"), HasSubstr(R"("status":"ok")"));
  ASSERT_EQ(count_undo_rows(open.project()).value(), 2u);

  ASSERT_TRUE(commit(open, words_of({"alpha", "beta"})).has_value());
  EXPECT_EQ(count_undo_rows(open.project()).value(), 0u);
  EXPECT_EQ(read_undo_cursor(open.project()).value(), 0u);
  // A cursor read as 0 does not show whether a row is stored, so the rows themselves are counted,
  // together with those of the two snapshots.
  EXPECT_EQ(
      open.query("SELECT count(*) FROM meta WHERE key IN ('undo_cursor', 'edit_state_snapshot', "
                 "'edit_timeline_snapshot')"),
      0);
  // Copied before the session is reset. The reopened project must yield the same words, which
  // shows that no old step was replayed over them.
  const SourceTranscript fresh = open.model().transcript;
  const fs::path path = open.project().path();
  open.dispatcher.session.reset();
  auto reopened = open_project_session(path);
  ASSERT_TRUE(reopened.has_value()) << reopened.error().message;
  EXPECT_EQ(reopened->edit_model->transcript, fresh);
  EXPECT_TRUE(reopened->edit_model->undo.empty());
  EXPECT_TRUE(reopened->edit_model->redo.empty());
  EXPECT_EQ(reopened->edit_model->edit_state.timeline->timeline.clips.size(), 1u);
}

TEST(TranscriptionOps, DiarizationNeedsWordsAndRelabelsTheCachedModel) {
  OpenProject open;
  // Refused in the prepare step, before any job runs (there is no model file).
  EXPECT_THAT(open.send(R"({"id":1,"op":"diarizeSource","source_id":1,"models_dir":"/none"})"),
              HasSubstr(R"("code":"invalid_command","message":"this source has no transcript )"
                        R"(to identify speakers in")"));
  // There is no transcript yet, but the wrong source is what gets reported, so the source is
  // checked before the words.
  EXPECT_THAT(open.send(R"({"id":2,"op":"diarizeSource","source_id":3,"models_dir":"/none"})"),
              HasSubstr("source 3 is not the project's active source; import it before "
                        "identifying speakers"));
  ASSERT_TRUE(commit(open, words_of({"hello", "there", "friend"})).has_value());
  const auto plan = prepare_diarization(open.dispatcher, 1);
  ASSERT_TRUE(plan.has_value()) << plan.error().message;
  EXPECT_EQ(plan->media_path, open.dir / "talk.wav");
  ASSERT_EQ(plan->spans.size(), 3u);
  // The third word made by words_of has n = 2, so it starts at (2 * 2 + 1) / 2 and ends at 3.
  EXPECT_EQ(plan->spans[2].start, (Rational{5, 2}));
  EXPECT_EQ(plan->spans[2].end, (Rational{3, 1}));

  // One index per word: the first and third share speaker 0 and the second has speaker 1. The
  // labels count from 1, so index 0 is stored as "Speaker 1".
  const std::vector<std::optional<uint32_t>> assignment = {0u, 1u, 0u};
  const auto reply = commit_diarization(open.dispatcher, 1, assignment, 2);
  // Three words, two speakers, the requested count of 2 repeated, and no labels carried over on
  // this first pass.
  EXPECT_EQ(reply, ReplyOutcome(replies::Diarized{3, 2, 2, 0}));
  const SourceTranscript& transcript = open.model().transcript;
  ASSERT_EQ(transcript.speakers.size(), 2u);
  EXPECT_EQ(transcript.speakers[0].label, "Speaker 1");
  EXPECT_EQ(transcript.speakers[1].label, "Speaker 2");
  EXPECT_EQ(transcript.word_speakers.at(transcript.words[1].id), transcript.speakers[1].id);
  EXPECT_EQ(transcript.word_speakers.at(transcript.words[2].id), transcript.speakers[0].id);

  // A word count that changed while the job ran: the store's text, nothing written.
  const std::vector<std::optional<uint32_t>> short_list = {1u};
  EXPECT_EQ(commit_diarization(open.dispatcher, 1, short_list, std::nullopt),
            ReplyOutcome(std::unexpected(invalid_command(
                "speaker assignment covers 1 words but the transcript has 3; it changed while "
                "the pass ran"))));
  // Both speakers of the earlier pass are still in the store and in the cached model, so the
  // refusal came before either was touched.
  EXPECT_EQ(open.query("SELECT count(*) FROM speakers"), 2);
  EXPECT_EQ(open.model().transcript.speakers.size(), 2u);
}

TEST(TranscriptionOps, SpeakersAreRenamedAndListed) {
  Dispatcher no_source;
  const testing::TempDir dir;
  dispatcher_testing::install_new_project(no_source, dir / "empty.vellumcast");
  // No source has been added to this project, and the answer is an empty list instead of an error.
  EXPECT_EQ(envelope(no_source, R"({"id":1,"op":"getSpeakers"})"),
            R"({"id":1,"status":"ok","payload":{"kind":"speakers","speakers":[]}})");

  OpenProject open;
  ASSERT_TRUE(commit(open, words_of({"hello", "there"})).has_value());
  const std::vector<std::optional<uint32_t>> assignment = {0u, 1u};
  ASSERT_TRUE(commit_diarization(open.dispatcher, 1, assignment, std::nullopt).has_value());
  // The ids are read from the model and not assumed, so the expected replies below do not depend
  // on how the store numbers speakers.
  const int64_t first = open.model().transcript.speakers.at(0).id.value;
  const int64_t second = open.model().transcript.speakers.at(1).id.value;
  // The spaces around "Host" are gone in the reply, and the second speaker is listed unchanged: a
  // rename answers with all speakers, not just the one renamed.
  EXPECT_EQ(open.send(fmt::format(
                R"({{"id":2,"op":"renameSpeaker","speaker_id":{},"label":"  Host  "}})", first)),
            fmt::format(R"({{"id":2,"status":"ok","payload":{{"kind":"speakers","speakers":[)"
                        R"({{"id":{},"label":"Host"}},{{"id":{},"label":"Speaker 2"}}]}}}})",
                        first, second));
  // The reply comes from the store, so the cached model has to be checked separately.
  EXPECT_EQ(open.model().transcript.speakers.at(0).label, "Host");
  EXPECT_THAT(open.send(R"({"id":3,"op":"getSpeakers"})"), HasSubstr(R"("label":"Host")"));

  struct Refusal {
    std::string request;
    std::string error;
  };
  const std::vector<Refusal> refusals = {
      {R"({"id":4,"op":"renameSpeaker","speaker_id":1,"label":" \t "})",
       R"({"code":"invalid_command","message":"speaker label must not be empty"})"},
      {R"({"id":4,"op":"renameSpeaker","speaker_id":999,"label":"X"})",
       R"({"code":"invalid_command","message":"no speaker with id 999"})"},
  };
  // The expected text begins with id 4, so each request in the list must carry that id.
  for (const Refusal& refusal : refusals) {
    EXPECT_EQ(open.send(refusal.request),
              R"({"id":4,"status":"err","error":)" + refusal.error + "}")
        << refusal.request;
  }
  // The label is judged before the project.
  Dispatcher none;
  EXPECT_THAT(envelope(none, R"({"id":5,"op":"renameSpeaker","speaker_id":1,"label":""})"),
              HasSubstr("speaker label must not be empty"));
  EXPECT_THAT(envelope(none, R"({"id":6,"op":"getSpeakers"})"), HasSubstr("no_project_open"));
}

TEST(TranscriptionOps, ModelFileOperationsNeedNoProject) {
  Dispatcher dispatcher;
  const testing::TempDir models;
  // One byte of content is enough for both files, because pruning goes by name and not by size or
  // content.
  models.write("pyannote-seg-3.0.gguf", "x");
  models.write("titanet-large.gguf", "y");
  const std::string prune = fmt::format(R"({{"id":1,"op":"pruneRetiredModels","models_dir":"{}"}})",
                                        models.path().string());
  // The whole reply is compared, which also fixes the order of the removed names.
  EXPECT_EQ(envelope(dispatcher, prune),
            R"({"id":1,"status":"ok","payload":{"kind":"retiredModelsPruned","removed":)"
            R"(["pyannote-seg-3.0.gguf","titanet-large.gguf"],"errors":[]}})");
  // A directory that bears a retired name is neither removed nor reported as an error; only the
  // files made above were pruned.
  fs::create_directory(models / "titanet-large.gguf");
  EXPECT_THAT(envelope(dispatcher, prune), HasSubstr(R"("removed":[],"errors":[])"));
  EXPECT_TRUE(fs::is_directory(models / "titanet-large.gguf"));

  // The dispatcher knows this operation but does not carry it out, and answers with an error that
  // names the shell adapter as the place for it.
  EXPECT_EQ(envelope(dispatcher, R"({"id":2,"op":"modelDownload","model_id":"large-v3",)"
                                 R"("models_dir":"/m","url":"https://example.org/m.bin"})"),
            R"({"id":2,"status":"err","error":{"code":"invalid_command","message":)"
            R"("ModelDownload must be handled by the shell adapter, not the dispatcher"}})");
}

}  // namespace
}  // namespace vc
