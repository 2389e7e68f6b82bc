// The video export driver: the edited programme (or one range of it) rendered
// to an MP4 file. It refuses what cannot be exported before any file exists,
// renders and treats the programme audio, decodes the kept segments into a
// render sink and finishes the file, reporting its stage and progress
// and honouring a cancel flag another thread may raise at any time. When
// nothing is drawn, converted or downscaled it first tries the zero-copy
// hardware path (hardware_path.h), which may hand the export back.
//
// The file is written to a temporary sibling and renamed over the output path
// only when it is complete: a failed or cancelled export leaves whatever was
// at the path before as it was, and no stray file.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/captions/caption_timing.h"
#include "core/edit/render_plan.h"
#include "core/export/export_burn_in.h"
#include "core/export/export_error.h"
#include "core/export/export_stage.h"
#include "core/export/loudness_normalization.h"
#include "core/export/program_muxer.h"
#include "core/export/treatment_chain.h"
#include "core/json/record.h"
#include "core/media/video_decoder.h"

namespace vc {

// The decoder's options and the export's own frame-rate clamp. The driver sets
// the BT.601 conversion and the maximum width from the encode spec.
struct VideoRenderOptions {
  VideoDecodeOptions decode;
  bool fps_clamp = false;  // only a reframed output's rate is clamped
};

using ExportClock = std::chrono::steady_clock;

// The stage and progress of one export. The callback is called on the
// export's thread with the stage and a fraction in [0, 1].
struct ExportProgressState {
  std::optional<ExportClock::time_point> last_report;
  uint64_t total_us = 0;  // the output duration, the fraction's denominator
  std::function<void(ExportStage, float)> callback;
  std::optional<ExportStage> stage;
  std::function<ExportClock::time_point()> now = [] { return ExportClock::now(); };
};

// The output duration in microseconds, never below 0: the progress's total.
uint64_t progress_total_us(const Rational& duration);

// Stores the stage, restarts the throttle and calls back with 0.
void set_export_stage(ExportProgressState& progress, ExportStage stage);

// The encoding fraction at output time num / den, at most once in 250 ms and
// only while encoding.
void report_export_progress(ExportProgressState& progress, int64_t num, int64_t den);

struct ExportInputs {
  RenderPlan plan;
  std::filesystem::path source;
  OutputRange span;  // the export range the programme is restricted to
  VideoRenderOptions options;
  std::filesystem::path output;
  std::shared_ptr<const std::atomic<bool>> cancel;   // none: never cancelled
  std::optional<std::vector<CaptionSpan>> captions;  // the MP4 caption track
  std::optional<ExportOverlays> overlays;
  std::optional<AudioTreatmentStage> loudness;  // set into the treatment chain
  EncodeSpec spec;
  std::optional<int64_t> audio_track;  // none: the best audio stream
  std::optional<AudioTreatmentChain> treatment;
  ExportProgressState progress;
  // Stands in for the hardware path's eligibility check (tests); none: the
  // real check.
  std::function<bool(const VideoRenderOptions&)> hardware_path_check;
};

// What the driver lends a render sink (software or hardware) for one render.
struct SinkLoan {
  std::shared_ptr<const std::atomic<bool>> cancel{};
  const PcmBuffer* audio = nullptr;  // none: the export writes no audio
  std::filesystem::path path{};      // where the muxer writes
  std::vector<CaptionSpan> captions{};
  EncodeSpec spec{};
  ExportProgressState* progress = nullptr;
  Rational output_duration{};
};

struct ExportResult {
  std::optional<LoudnessNormalization> loudness;  // the treatment's summary
  double audio_prerender_ms = 0;
  double encode_ms = 0;
  double total_ms = 0;
  int64_t frames_written = 0;
  std::optional<uint64_t> file_size;
  bool audio_written = false;
  uint64_t damaged_packets = 0;  // source packets the decoder refused and the export skipped
  bool operator==(const ExportResult&) const = default;
};

template <class = void>
constexpr auto json_record(RecordTag<ExportResult>) {
  return record<ExportResult>("ExportResult", field("loudness", &ExportResult::loudness),
                              field("audio_prerender_ms", &ExportResult::audio_prerender_ms),
                              field("encode_ms", &ExportResult::encode_ms),
                              field("total_ms", &ExportResult::total_ms),
                              field("frames_written", &ExportResult::frames_written),
                              field("file_size", &ExportResult::file_size),
                              field("audio_written", &ExportResult::audio_written),
                              field("damaged_packets", &ExportResult::damaged_packets));
}

// What the export must do to the source's pictures, from its best video
// stream's colour tags and size.
struct SourcePictureNeeds {
  bool hdr = false;
  bool colour_conversion = false;  // BT.601-family colour to BT.709
  bool downscale = false;          // wider than the encode spec allows
  bool operator==(const SourcePictureNeeds&) const = default;
};

SourcePictureNeeds source_picture_needs(AVColorPrimaries primaries,
                                        AVColorTransferCharacteristic transfer, AVColorSpace space,
                                        int width, int height, std::optional<uint32_t> max_width);

[[nodiscard]] std::expected<ExportResult, ExportError> render_programme_to_file(
    ExportInputs inputs);

}  // namespace vc
