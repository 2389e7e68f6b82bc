/*
 * Exercises media import from the container table up to the finished reply. The first two tests
 * call the classifier and the pacer directly. The rest send JSON requests through a real
 * dispatcher, over recordings that ffmpeg makes once for the suite, and judge the outcome by the
 * reply text, the recorded events and SQL on the project database. One of them runs prepare, job
 * and commit by hand so that it can close the project in between. The fixture gives each test a
 * new project, which is why the expected source and clip ids start at 1.
 */
#include "core/ipc/import_ops.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/ipc/dispatcher.h"
#include "core/ipc/dispatcher_testing.h"
#include "core/ipc/reply.h"
#include "core/media/media_testing.h"
#include "core/project/meta.h"
#include "core/project/project_testing.h"
#include "core/project/sources.h"

namespace vc {
namespace {

using dispatcher_testing::envelope;
using dispatcher_testing::request_of;
using testing::make_media;

// The tail of the unsupported-format message; its labels stand in the order of the rows in
// kContainers.
constexpr std::string_view kSupported = "; supported formats: MP4, MOV, MKV, WebM, MP3, WAV, AAC";

// The "label " prefix keeps a refused extension apart from a supported container's own label.
// Indexing by the enum value holds only while the rows of kContainers follow the order of
// ContainerKind.
std::string kind_text(const std::variant<ContainerKind, std::string>& kind) {
  if (const auto* label = std::get_if<std::string>(&kind)) return "label " + *label;
  return std::string(kContainers[static_cast<size_t>(std::get<ContainerKind>(kind))].label);
}

TEST(Containers, TheLastExtensionOfTheLastComponentDecides) {
  const struct {
    std::string_view path;
    std::string_view shown;
  } cases[] = {
      {R"(C:\media\Interview.MOV)", "MOV"},
      {"talk.Mp3", "MP3"},
      {"/m/episode.final.mkv", "MKV"},
      {"clip.WEBM", "WebM"},
      {"a.aac", "AAC"},
      {".mp4", "label unknown"},
      {"notes.", "label unknown"},
      {R"(C:\media.mp4\)", "label unknown"},
      {"/media.mp4/take", "label unknown"},
      {"archive.tar.gz", "label GZ"},
      {"photo.jpeg", "label JPEG"},
  };
  // In "/media.mp4/take" the only dot belongs to a directory, so the last component has no
  // extension and the result is unknown.
  for (const auto& c : cases) EXPECT_EQ(kind_text(classify_container(c.path)), c.shown) << c.path;
  EXPECT_EQ(unsupported_format_error("GZ"),
            (IpcError{IpcErrorCode::UnsupportedFormat,
                      "unsupported file format \"GZ\"" + std::string(kSupported)}));
}

TEST(Progress, PacedInStepsOfAHundredthAndAlwaysTheEnd) {
  std::vector<float> passed;
  ProgressPacer pacer([&passed](float fraction) { passed.push_back(fraction); });
  // Growth is measured from the last fraction passed on, not the last one seen: 0.005 and 0.0099
  // fall short of 0.01 above 0.0, then 0.01 passes although it is just 0.0001 above its
  // predecessor. 0.015 and 0.505 are each 0.005 past the last one passed on and are dropped.
  for (float fraction : {0.0f, 0.005f, 0.0099f, 0.01f, 0.015f, 0.5f, 0.505f, 1.0f}) {
    pacer(fraction);
  }
  EXPECT_EQ(passed, (std::vector<float>{0.0f, 0.01f, 0.5f, 1.0f}));
}

// Requests through the dispatcher, over media the ffmpeg command makes.
class ImportTest : public ::testing::Test {
 protected:
  // The recordings are shared by the whole suite, so a test that moves its source file must work
  // on a copy.
  static void SetUpTestSuite() {
    media_ = new testing::TempDir;
    wav_ = make_media(*media_, "talk.wav",
                      "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 -ac 2 "
                      "-c:a pcm_s16le");
    // A rate of 30000/1001 has a denominator other than 1, so a rate rounded to whole frames would
    // show.
    mp4_ = make_media(*media_, "talk.mp4",
                      "-f lavfi -i testsrc=size=320x240:rate=30000/1001:duration=2 -f lavfi -i "
                      "sine=sample_rate=48000:duration=2 -map 0 -map 1 -c:v libx264 -preset "
                      "ultrafast -pix_fmt yuv420p -c:a aac -shortest");
  }
  static void TearDownTestSuite() { delete media_; }

  ImportTest() { dispatcher_testing::install_new_project(dispatcher, dir / "a.vellumcast"); }

  // Clearing the sink first makes progress() report this import alone. The path goes into the JSON
  // unescaped, so it must hold no quote or backslash.
  std::string import(const std::filesystem::path& path) {
    sink.events.clear();
    return reply(R"({"id":1,"op":"importMedia","path":")" + path.string() + "\"}");
  }
  // Cuts off what precedes the status, so expectations need not repeat the request id. A reply
  // without a status makes substr throw, which fails the test.
  std::string reply(const std::string& request) {
    const std::string text = envelope(dispatcher, request, sink);
    return text.substr(text.find("\"status\""));
  }
  // std::get throws on any other kind of event, so this also checks that nothing but import
  // progress was emitted.
  std::vector<float> progress() {
    std::vector<float> fractions;
    for (const EngineEvent& event : sink.events) {
      fractions.push_back(std::get<events::ImportProgress>(event).fraction);
    }
    return fractions;
  }
  std::vector<std::string> rows(std::string_view sql) {
    return project_testing::query_rows(project().connection(), sql);
  }
  // The location class depends on where the temporary directory lies, so the expected text is
  // computed on the spot.
  std::string volume_of(const std::filesystem::path& path) {
    return to_json_text(classify_project_location(path).volume);
  }
  // Needs an open session: after session.reset() a test must install another project before it
  // uses this or rows().
  Project& project() { return dispatcher.session->project; }

  static inline testing::TempDir* media_ = nullptr;
  static inline std::filesystem::path wav_;
  static inline std::filesystem::path mp4_;
  // Declared before the dispatcher and so destroyed after it, which keeps the directory in place
  // until the session is gone.
  testing::TempDir dir;
  Dispatcher dispatcher;
  RecordingEventSink sink;
};

TEST_F(ImportTest, AWavIsPlacedOnAudioWithTheFactsOfItsProbe) {
  // A rate left over from before, so that its removal by an import without video can be seen.
  ASSERT_TRUE(set_meta_value(project().connection(), "source_frame_rate", "25/1"));
  // The audio bitrate is that of plain 16-bit stereo: 48000 x 2 x 16 = 1536000.
  EXPECT_EQ(import(wav_),
            R"("status":"ok","payload":{"kind":"imported","source_id":1,"clip_id":1,)"
            R"("duration_micros":2000000,"has_audio":true,"has_video":false,"width":null,)"
            R"("height":null,"fps_num":null,"fps_den":null,"color":null,"audio_rate":48000,)"
            R"("audio_channels":2,"audio_bitrate":1536000,"is_noop":false,"source_volume":)" +
                volume_of(wav_) + "}}");
  EXPECT_EQ(progress(), (std::vector<float>{0.0f, 1.0f}));
  EXPECT_EQ(
      rows("SELECT probe_json FROM sources"),
      std::vector<std::string>{
          R"({"audio_bitrate":1536000,"audio_channels":2,"audio_rate":48000,"color":null,)"
          R"("duration_micros":2000000,"fps_den":null,"fps_num":null,"has_audio":true,)"
          R"("has_video":false,"height":null,"rotation":null,"stream_count":1,"width":null})"});
  EXPECT_EQ(rows("SELECT t.kind FROM placements p JOIN tracks t USING (track_id)"),
            std::vector<std::string>{"audio"});
  EXPECT_EQ(rows("SELECT value FROM meta WHERE key = 'source_frame_rate'"),
            std::vector<std::string>{});
}

TEST_F(ImportTest, AnMp4IsPlacedOnVideoWithItsFrameRate) {
  const std::string reply = import(mp4_);
  EXPECT_NE(reply.find(R"("has_audio":true,"has_video":true,"width":320,"height":240,)"
                       R"("fps_num":30000,"fps_den":1001,)"),
            std::string::npos)
      << reply;
  EXPECT_EQ(rows("SELECT t.kind FROM placements p JOIN tracks t USING (track_id)"),
            std::vector<std::string>{"video"});
  // The rate is stored as the exact fraction, not as a decimal near 29.97.
  EXPECT_EQ(rows("SELECT value FROM meta WHERE key = 'source_frame_rate'"),
            std::vector<std::string>{"30000/1001"});
}

TEST_F(ImportTest, TheSameFileTwiceIsANoOpAndAnotherResetsTheHistory) {
  (void)import(wav_);
  // The first query makes the model over the placed source; then an edit.
  (void)reply(R"({"id":2,"op":"getUndoState"})");
  // The blade falls at 1 s, inside the 2 s clip, and leaves the one undo_log row that the no-op
  // must keep and the next import must clear.
  const std::string bladed = reply(
      R"({"id":3,"op":"applyCommand","command":{"kind":"BladeAt","at":{"num":1,"den":1}},"origin":"timeline"})");
  ASSERT_TRUE(bladed.starts_with(R"("status":"ok")")) << bladed;
  ASSERT_TRUE(dispatcher.session->edit_model);
  // The WAV has no frame rate, so a repeated import that went through the storing step would
  // remove this value.
  ASSERT_TRUE(set_meta_value(project().connection(), "source_frame_rate", "24/1"));

  const std::string again = import(wav_);
  EXPECT_NE(again.find(R"("source_id":1,"clip_id":1,)"), std::string::npos) << again;
  EXPECT_NE(again.find(R"("is_noop":true)"), std::string::npos) << again;
  EXPECT_EQ(rows("SELECT COUNT(*) FROM undo_log"), std::vector<std::string>{"1"});
  EXPECT_EQ(rows("SELECT value FROM meta WHERE key = 'source_frame_rate'"),
            std::vector<std::string>{"24/1"});
  EXPECT_TRUE(dispatcher.session->edit_model) << "a no-op keeps the model";

  // A different file becomes source 2, and the edits made over the first one go with the undo log.
  const std::string other = import(mp4_);
  EXPECT_NE(other.find(R"("source_id":2,)"), std::string::npos) << other;
  EXPECT_EQ(rows("SELECT COUNT(*) FROM undo_log"), std::vector<std::string>{"0"});
  EXPECT_FALSE(dispatcher.session->edit_model) << "the next query rebuilds it";
  EXPECT_TRUE(
      reply(R"({"id":3,"op":"getUndoState"})")
          .starts_with(R"("status":"ok","payload":{"kind":"undoStatus","undo":{"can_undo":false)"));
}

TEST_F(ImportTest, ErrorsComeInTheOrderOfTheSteps) {
  // The extension is a supported one, so this file gets past the classification and fails in the
  // probe.
  std::ofstream(dir / "noise.mp4") << "not a recording at all";
  // A Matroska file written to a pipe carries no duration.
  const testing::CommandOutput piped = testing::run_command(
      "ffmpeg -hide_banner -loglevel error -nostdin -f lavfi -i testsrc=size=64x48:rate=25 "
      "-frames:v 3 -c:v libx264 -preset ultrafast -f matroska - > '" +
      (dir / "live.mkv").string() + "'");
  ASSERT_EQ(piped.status, 0) << piped.out;
  // The message is placed into the JSON as it stands, so quotes inside it must come already
  // escaped, as around GZ below.
  const auto failure = [](std::string_view code, std::string_view message) {
    return R"("status":"err","error":{"code":")" + std::string(code) + R"(","message":")" +
           std::string(message) + "\"}}";
  };
  EXPECT_EQ(import(dir / "live.mkv"),
            failure("media_probe_failed", "container reports no duration; cannot place a clip"));

  // With no project open, each later import shows which step refuses first: the archive, which was
  // never created, fails on its name, the noise on its probe, and only the good WAV gets as far as
  // the missing project.
  dispatcher.session.reset();
  EXPECT_EQ(import(dir / "archive.tar.gz"),
            failure("unsupported_format",
                    "unsupported file format \\\"GZ\\\"" + std::string(kSupported)));
  EXPECT_EQ(import(dir / "noise.mp4"),
            failure("media_probe_failed", "Invalid data found when processing input"));
  EXPECT_EQ(import(wav_), failure("no_project_open", "no project is open"));
  EXPECT_TRUE(sink.events.empty()) << "no progress before the project is there";
  EXPECT_EQ(reply(R"({"id":1,"op":"checkImportSupport","path":"/nowhere/take.MOV"})"),
            R"("status":"ok","payload":{"kind":"ack"}})");
}

// The router's steps: a commit after the project was closed writes nothing.
TEST_F(ImportTest, ACommitChecksTheProjectAgain) {
  ASSERT_TRUE(check_import_support(dispatcher, wav_.string()));
  std::vector<float> hashed;
  // The result owns its values, so it outlives the session reset below and serves both commits.
  auto prepared =
      probe_import_media(wav_, [&hashed](float fraction) { hashed.push_back(fraction); });
  ASSERT_TRUE(prepared) << prepared.error().message;
  EXPECT_EQ(hashed.front(), 0.0f);
  EXPECT_EQ(hashed.back(), 1.0f);
  EXPECT_EQ(prepared->content_hash.size(), 64u);

  dispatcher.session.reset();
  auto closed = commit_media_import(dispatcher, wav_, *prepared, sink);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().code, IpcErrorCode::NoProjectOpen);
  EXPECT_TRUE(sink.events.empty());

  // The same prepared import now goes into another project, which shows that it is not tied to the
  // one open when the job ran.
  dispatcher_testing::install_new_project(dispatcher, dir / "b.vellumcast");
  auto imported = commit_media_import(dispatcher, wav_, *prepared, sink);
  ASSERT_TRUE(imported) << imported.error().message;
  EXPECT_EQ(imported->audio_rate, 48000u);
  EXPECT_EQ(rows("SELECT COUNT(*) FROM sources"), std::vector<std::string>{"1"});
}

TEST_F(ImportTest, ImportImpactCountsTheWorkAnImportWouldReplace) {
  const std::filesystem::path wav = dir / "talk.wav";
  std::filesystem::copy_file(wav_, wav);
  const std::string request = R"({"id":1,"op":"getImportImpact","path":")" + mp4_.string() + "\"}";
  EXPECT_EQ(reply(request), R"("status":"ok","payload":{"kind":"importImpact","same_source":false,)"
                            R"("has_work":false,"has_transcript":false,"edit_count":0,)"
                            R"("current_source_path":null}})");
  (void)import(wav);
  // The cursor alone makes the project count as having work. 5000000000 does not fit in 32 bits,
  // so the reported edit count stops at 4294967295.
  ASSERT_TRUE(set_meta_value(project().connection(), "undo_cursor", "5000000000"));
  EXPECT_EQ(reply(request), R"("status":"ok","payload":{"kind":"importImpact","same_source":false,)"
                            R"("has_work":true,"has_transcript":false,"edit_count":4294967295,)"
                            R"("current_source_path":")" +
                                wav.string() + "\"}}");
  // The cursor is still set, yet importing the current source again would replace nothing, so
  // has_work is false.
  const std::string same =
      reply(R"({"id":1,"op":"getImportImpact","path":")" + wav.string() + "\"}");
  EXPECT_TRUE(same.starts_with(
      R"("status":"ok","payload":{"kind":"importImpact","same_source":true,"has_work":false,)"))
      << same;
}

TEST_F(ImportTest, AMovedSourceFileNeedsARelink) {
  // The file lies below the project's directory, so the stored path is the relative "media/a.wav",
  // while the lookup returns the absolute one.
  const std::filesystem::path copy = dir / "media/a.wav";
  std::filesystem::create_directories(copy.parent_path());
  std::filesystem::copy_file(wav_, copy);
  (void)import(copy);
  auto found = find_source_media(dispatcher, 1);
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(*found, copy);

  // The file stays within the project's directory under its old name, but the lookup tries the
  // stored path and does not search for it.
  std::filesystem::rename(copy, dir / "a.wav");
  EXPECT_EQ(
      find_source_media(dispatcher, 1).error(),
      (IpcError{IpcErrorCode::Io, "source media file is missing (relink required): media/a.wav"}));
  // An id that was never imported is a different error from a known source whose file is gone.
  EXPECT_EQ(resolve_source_media(dispatcher, 9).error().code, IpcErrorCode::UnknownSource);
  dispatcher.session.reset();
  EXPECT_EQ(find_source_media(dispatcher, 1).error().code, IpcErrorCode::NoProjectOpen);
}

}  // namespace
}  // namespace vc
