/*
 * Runs the progress callbacks against a RoadFixture and compares the event texts it collected, in
 * order, with texts built from the expected events. The cases cover the throttled kinds, the kinds
 * that pass everything through, and the callbacks with extra arguments.
 */
#include "shell/road/progress_events.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/ipc/model_download_reply.h"
#include "shell/road/road_testing.h"

namespace vc::road {
namespace {

std::string event(const EngineEvent& e) {
  return event_text(e);
}

TEST(ProgressEvents, ImportAndAssetProgressEmitOnlyStepsOfAHundredthAndAlwaysTheEnd) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // In the first row only 0.012 is 0.01 or more past the starting 0. In the second, 1.0 follows
  // 0.995 by just 0.005 but passes because it is the end, and so does its repeat. In the last, NaN
  // is dropped and leaves the stored fraction alone, so 0.02 is still measured from 0.
  const struct {
    std::vector<float> calls;
    std::vector<float> emitted;
  } cases[] = {
      {{0.004f, 0.009f, 0.012f}, {0.012f}},
      {{0.5f, 0.995f, 1.0f, 1.0f}, {0.5f, 0.995f, 1.0f, 1.0f}},
      {{0.5f, 0.505f, 1.0f}, {0.5f, 1.0f}},
      {{nan, 0.02f, nan}, {0.02f}},
  };
  for (const auto& c : cases) {
    for (const FractionProgress kind : {FractionProgress::Import, FractionProgress::Asset}) {
      // A fresh fixture and callback for each run keep the collected events and the last fraction
      // from leaking into the next case.
      RoadFixture f;
      const ProgressFn progress = emit_fraction_progress(kind, {f.app, 1});
      for (const float x : c.calls) progress(x);
      std::vector<std::string> expected;
      for (const float x : c.emitted) {
        expected.push_back(kind == FractionProgress::Import ? event(events::ImportProgress{x})
                                                            : event(events::AssetProgress{x}));
      }
      EXPECT_EQ(f.engine_events(), expected) << c.calls.size();
    }
  }
}

// Sending 0.001 twice tells the two paths apart: a throttled kind would hold both calls, since
// neither is 0.01 past 0.
TEST(ProgressEvents, ScanAndTranscriptionProgressPassEveryFractionThrough) {
  const struct {
    FractionProgress kind;
    EngineEvent event;
  } cases[] = {
      {FractionProgress::AnalysisScan, events::ScanProgress{ScanKind::Analysis, 0.001f, {}}},
      {FractionProgress::AuditionScan, events::ScanProgress{ScanKind::Audition, 0.001f, {}}},
      {FractionProgress::DiarizeScan, events::ScanProgress{ScanKind::Diarize, 0.001f, {}}},
      {FractionProgress::WaveformScan, events::ScanProgress{ScanKind::Waveform, 0.001f, {}}},
      {FractionProgress::ReactionScan, events::ScanProgress{ScanKind::Reactions, 0.001f, {}}},
      {FractionProgress::Transcription, events::TranscriptionProgress{0.001f}},
  };
  for (const auto& c : cases) {
    RoadFixture f;
    const ProgressFn progress = emit_fraction_progress(c.kind, {f.app, 1});
    progress(0.001f);
    progress(0.001f);
    EXPECT_EQ(f.engine_events(), (std::vector<std::string>{event(c.event), event(c.event)}));
  }
}

TEST(ProgressEvents, TheOtherCallbacksCarryTheirOwnArguments) {
  RoadFixture f;
  emit_export_progress({f.app, 1})(0.25f, ExportStage::Encoding);
  emit_export_progress({f.app, 1})(0.5f, std::nullopt);
  const std::vector<float> peaks{0.5f, 0.25f};
  emit_waveform_peaks_progress({f.app, 1})(0.1f, peaks);
  // An empty span must arrive as a present but empty peaks list, not as a missing one.
  emit_waveform_peaks_progress({f.app, 1})(0.2f, {});
  // A download of unknown size.
  const auto download = emit_download_progress({f.app, 1});
  // With no total there is nothing to divide by, so the 4096 bytes give fraction 0.0 and
  // indeterminate true. The expected text is written out in full, which also pins the field names
  // and their order.
  download(download_progress_event(ModelId::PocketsphinxEnUs, {std::nullopt, 4096}));
  // A known total gives a real fraction: 250 / 1000 = 0.25.
  download(download_progress_event(ModelId::PocketsphinxEnUs, {1000, 250}));
  EXPECT_EQ(f.engine_events(),
            (std::vector<std::string>{
                event(events::ExportProgress{0.25f, ExportStage::Encoding}),
                event(events::ExportProgress{0.5f, std::nullopt}),
                event(events::ScanProgress{ScanKind::Waveform, 0.1f, peaks}),
                event(events::ScanProgress{ScanKind::Waveform, 0.2f, std::vector<float>{}}),
                R"({"event":"downloadProgress","model_id":"pocketsphinx-en-us","fraction":0.0,)"
                R"("indeterminate":true})",
                event(events::DownloadProgress{"pocketsphinx-en-us", 0.25f, false}),
            }));
}

}  // namespace
}  // namespace vc::road
