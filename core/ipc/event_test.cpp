/*
 * Pins the exact JSON text of engine events, since the front-end depends on key names, key order
 * and the choice between null and a missing key. One group of tests builds a default event of each
 * kind and compares it with a list of names and with a golden file. The others use hand-filled
 * records to cover optional fields, NaN, a nested peek and appending to a buffer that already
 * holds text.
 */
#include "core/ipc/event.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace vc {
namespace {

// Written out by hand instead of taken from VC_ENGINE_EVENTS, so a changed name or order in that
// list fails a test. The order must be the variant's.
constexpr std::array<std::string_view, 14> kEventNames = {
    "stateChanged",
    "transcriptionProgress",
    "downloadProgress",
    "importProgress",
    "assetProgress",
    "scanProgress",
    "exportProgress",
    "exportTimelineProgress",
    "playbackProgress",
    "frameReady",
    "hwAccelProbeStep",
    "hwAccelSelected",
    "transcriptionBackendSelected",
    "launcherPeek",
};

// JSON has no NaN, so the tests expect null where this is written.
constexpr float kFloatNan = std::numeric_limits<float>::quiet_NaN();

// Expands the indexes 0 to 13 at compile time and default-constructs the alternative at each, so a
// new kind is included without an edit here.
std::vector<EngineEvent> one_event_of_each_kind() {
  return []<size_t... I>(std::index_sequence<I...>) {
    return std::vector<EngineEvent>{EngineEvent(std::in_place_index<I>)...};
  }
  (std::make_index_sequence<kEngineEventKindCount>{});
}

TEST(EngineEvent, KindsInDeclarationOrder) {
  // Has to stop the test on a mismatch, because the loop indexes kEventNames by event number and
  // would run past its end if a kind were added.
  ASSERT_EQ(kEngineEventKindCount, kEventNames.size());
  const std::vector<EngineEvent> events = one_event_of_each_kind();
  for (size_t i = 0; i < events.size(); ++i) {
    // The closing quote makes the whole name match, not just a prefix, and starting at the brace
    // proves that "event" is the first key.
    const std::string opening = "{\"event\":\"" + std::string(kEventNames[i]) + "\"";
    EXPECT_TRUE(event_text(events[i]).starts_with(opening)) << event_text(events[i]);
  }
}

// One line per kind, checked by hand against the kinds' field table.
TEST(EngineEvent, EveryKindMatchesItsGoldenLine) {
  // If the file cannot be opened, no lines are read and the size check below fails, so a missing
  // file does not pass unnoticed.
  std::ifstream in(std::string(VC_IPC_GOLDEN_DIR) + "/events.golden");
  std::vector<std::string> golden;
  for (std::string line; std::getline(in, line);) golden.push_back(line);
  const std::vector<EngineEvent> events = one_event_of_each_kind();
  ASSERT_EQ(golden.size(), events.size());
  for (size_t i = 0; i < events.size(); ++i) EXPECT_EQ(event_text(events[i]), golden[i]) << i;
}

// Covers both treatments of an empty optional, omitted and null, and a NaN both in a fraction and
// inside peaks.
TEST(EngineEvent, OptionalFieldsLeftOutOrNull) {
  const struct {
    EngineEvent event;
    std::string_view text;
  } cases[] = {
      {events::DownloadProgress{"m", 0.0f, true},
       R"({"event":"downloadProgress","model_id":"m","fraction":0.0,"indeterminate":true})"},
      {events::ScanProgress{ScanKind::Diarize, 0.25f, std::nullopt},
       R"({"event":"scanProgress","scan":"diarize","fraction":0.25})"},
      {events::ScanProgress{ScanKind::Waveform, kFloatNan, std::vector<float>{0.5f, kFloatNan}},
       R"({"event":"scanProgress","scan":"waveform","fraction":null,"peaks":[0.5,null]})"},
      {events::ExportProgress{1.0f, std::nullopt}, R"({"event":"exportProgress","fraction":1.0})"},
      {events::ExportProgress{0.5f, ExportStage::Finalizing},
       R"({"event":"exportProgress","fraction":0.5,"stage":"finalizing"})"},
      {events::FrameReady{4, 3, 640, 360, FramePixelFormat::Nv12, FrameColorSpace::Bt601,
                          FrameColorRange::Full, 1, 30},
       R"({"event":"frameReady","seq":4,"seek_seq":3,"width":640,"height":360,"format":"nv12",)"
       R"("color_space":"bt601","range":"full","output_pts_num":1,"output_pts_den":30})"},
      {events::HwAccelProbeStep{HwKind::Nvenc, CodecOperation::Encode, ProbeStatus::Available,
                                std::nullopt},
       R"({"event":"hwAccelProbeStep","api":"nvenc","operation":"encode","status":"available"})"},
      {events::HwAccelSelected{std::nullopt, std::nullopt, std::nullopt, true},
       R"({"event":"hwAccelSelected","decode":null,"encode":null,"transfer_mode":null,)"
       R"("software_fallback":true})"},
      {events::LauncherPeek{9, "/p/a.vcproj", std::nullopt, PeekFailure::NotFound},
       R"({"event":"launcherPeek","request_id":9,"path":"/p/a.vcproj","peek":null,)"
       R"("failure":"notFound"})"},
      {events::StateChanged{EditOrigin::Timeline, {true, false}},
       R"({"event":"stateChanged","origin":"timeline","undo":{"can_undo":true,"can_redo":false}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(event_text(c.event), c.text);
}

// Fields of the peek that are not set here must come out as null inside the nested object, while
// the failure beside it is null because the peek succeeded.
TEST(EngineEvent, SuccessfulPeek) {
  ProjectPeek peek;
  peek.name = "Show";
  peek.has_video = true;
  peek.frame = LauncherFrameRef{"ab12", "/m/a.mp4", 1500000};
  peek.degraded = PeekDegradation::Busy;
  EXPECT_EQ(
      event_text(events::LauncherPeek{1, "/p/Show.vcproj", peek, std::nullopt}),
      R"({"event":"launcherPeek","request_id":1,"path":"/p/Show.vcproj","peek":{"name":"Show",)"
      R"("modified_ms":null,"schema_version":null,"opening_words":null,)"
      R"("output_duration_micros":null,"first_clip_duration_micros":null,)"
      R"("source_duration_micros":null,"has_video":true,"has_audio":null,)"
      R"("frame":{"content_hash":"ab12","source_path":"/m/a.mp4","start_micros":1500000},)"
      R"("degraded":"busy"},"failure":null})");
}

TEST(EngineEvent, SerializeAppendsToTheCallersBuffer) {
  std::string out = "x";
  // The leading "x" must survive: the writer appends and does not clear the buffer.
  serialize_event(events::ImportProgress{0.5f}, out);
  EXPECT_EQ(out, R"(x{"event":"importProgress","fraction":0.5})");
}

}  // namespace
}  // namespace vc
