/*
 * Checks two source queries at their limits: how a stored probe record becomes reply fields, and
 * how a stored frame rate is answered. The first test calls primary_source_reply directly over a
 * table of records, so it needs no project. The second sends request text through a Dispatcher
 * holding a new temporary project and compares the whole envelope, so the wording of the error
 * counts too.
 */
#include "core/ipc/query_ops.h"

#include <gtest/gtest.h>

#include <string>

#include "core/ipc/dispatcher.h"
#include "core/ipc/dispatcher_testing.h"
#include "core/ipc/session.h"
#include "core/project/meta.h"

namespace vc {
namespace {

using replies::PrimarySource;

TEST(PrimarySourceReply, EachFieldIsReadFromItsOwnKey) {
  const std::string full =
      R"({"duration_micros":2000000,"has_audio":true,"has_video":true,"width":320,)"
      R"("height":240,"color":"bt709","audio_rate":48000,"audio_channels":2,)"
      R"("audio_bitrate":128000})";
  // The id 7 comes from the source passed in, not from the probe text; the other nine values are
  // the record's.
  const PrimarySource all{7, 2000000, true, true, 320, 240, SourceColorClass::Bt709, 48000, 2,
                          128000};
  // In the reply's order: source_id, duration_micros, has_audio, has_video, width, height,
  // color, audio_rate, audio_channels, audio_bitrate.
  constexpr std::nullopt_t N = std::nullopt;
  // The numbers sit on both sides of a limit: 4294967295 is kept in 32 bits and 4294967296 is
  // null, 65535 is kept in 16 bits and 65536 is null.
  const struct {
    const char* name;
    std::string probe;
    std::optional<TrackKind> track;
    PrimarySource reply;
  } cases[] = {
      {"every key", full, TrackKind::Video, all},
      {"no has_audio, audio track", R"({"duration_micros":5})", TrackKind::Audio,
       {7, 5, true, false, N, N, N, N, N, N}},
      {"no has_audio, video track", R"({"duration_micros":5})", TrackKind::Video,
       {7, 5, N, true, N, N, N, N, N, N}},
      {"no keys, no placement", "{}", std::nullopt, {7, N, N, N, N, N, N, N, N, N}},
      {"the record's own booleans win", R"({"has_audio":false,"has_video":false})",
       TrackKind::Audio, {7, N, false, false, N, N, N, N, N, N}},
      {"a boolean of the wrong type falls back on the track",
       R"({"has_audio":1,"has_video":"yes"})", TrackKind::Audio,
       {7, N, true, false, N, N, N, N, N, N}},
      {"wrong types are null alone",
       R"({"duration_micros":"5","width":320.5,"height":-240,"color":"p3","audio_rate":48000})",
       std::nullopt, {7, N, N, N, N, N, N, 48000, N, N}},
      {"out of range is null alone",
       R"({"duration_micros":9223372036854775808,"width":4294967296,"height":4294967295,)"
       R"("audio_channels":65536,"audio_rate":4294967295,"audio_bitrate":4294967296})",
       std::nullopt, {7, N, N, N, N, 4294967295u, N, 4294967295u, N, N}},
      {"a negative duration is a duration", R"({"duration_micros":-1,"audio_channels":65535})",
       std::nullopt, {7, -1, N, N, N, N, N, N, 65535, N}},
      {"the colour's object form", R"({"color":{"hdr":null}})", std::nullopt,
       {7, N, N, N, N, N, SourceColorClass::Hdr, N, N, N}},
      {"not JSON, audio track", "{\"width\":320", TrackKind::Audio,
       {7, N, true, false, N, N, N, N, N, N}},
      {"not an object, video track", "[320,240]", TrackKind::Video,
       {7, N, N, true, N, N, N, N, N, N}},
  };
  for (const auto& c : cases) {
    // The qualified name is the stored source; the plain one is the reply record, through the
    // using-declaration above.
    EXPECT_EQ(primary_source_reply(vc::PrimarySource{7, c.probe, c.track}), c.reply) << c.name;
  }
  // Without a source the id is null as well, while a source with an empty record keeps its 7.
  EXPECT_EQ(primary_source_reply(std::nullopt), (PrimarySource{N, N, N, N, N, N, N, N, N, N}));
}

// 4294967297 is 2^32 + 1, so cutting it to 32 bits would leave a believable rate of 1/1.
TEST(SourceFrameRateQuery, APartBeyond32BitsIsCorruptNotTruncated) {
  testing::TempDir dir;
  Dispatcher dispatcher;
  dispatcher_testing::install_new_project(dispatcher, dir / "a.vellumcast");
  const char* request = R"({"id":1,"op":"getSourceFrameRate"})";
  const struct {
    std::string stored;
    std::string envelope;
  } cases[] = {
      {"4294967295/1001",
       R"({"id":1,"status":"ok","payload":{"kind":"sourceFrameRate","fps_num":4294967295,)"
       R"("fps_den":1001}})"},
      {"4294967297/1",
       R"({"id":1,"status":"err","error":{"code":"project_corrupt","message":"project metadata )"
       R"(is corrupt: invalid source_frame_rate: \"4294967297/1\""}})"},
  };
  for (const auto& c : cases) {
    // A failed write ends the test, since the query would then read the previous row's rate.
    ASSERT_TRUE(set_meta_value(dispatcher.session->project.connection(), "source_frame_rate",
                               c.stored));
    EXPECT_EQ(dispatcher_testing::envelope(dispatcher, request), c.envelope) << c.stored;
  }
}

}  // namespace
}  // namespace vc
