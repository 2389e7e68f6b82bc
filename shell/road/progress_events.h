// The progress callbacks the shell hands to long jobs. Every call first tells
// the hang watchdog the operation is alive (note_op_progress), then emits one
// event on "core://event"; a failed emit is dropped. Only import and asset
// progress are throttled: they emit at 1 or after a step of at least 0.01.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "core/export/export_stage.h"
#include "core/ipc/event.h"
#include "shell/host/app.h"

namespace vc::road {

// What a callback captures.
struct OpEventContext {
  host::AppHandle app;
  uint64_t op_id = 0;
  float last_fraction = 0;  // the throttled callbacks' last emitted fraction
};

// The callbacks that take a fraction alone, one row each.
enum class FractionProgress : uint8_t {
  AnalysisScan,
  AuditionScan,
  DiarizeScan,
  WaveformScan,
  ReactionScan,
  Import,         // throttled
  Asset,          // throttled
  Transcription,  // the library's calls arrive as fractions already clamped
};

using ProgressFn = std::function<void(float)>;

ProgressFn emit_fraction_progress(FractionProgress kind, OpEventContext context);

inline ProgressFn emit_import_progress(OpEventContext context) {
  return emit_fraction_progress(FractionProgress::Import, std::move(context));
}
inline ProgressFn emit_asset_progress(OpEventContext context) {
  return emit_fraction_progress(FractionProgress::Asset, std::move(context));
}
inline ProgressFn emit_transcription_progress(OpEventContext context) {
  return emit_fraction_progress(FractionProgress::Transcription, std::move(context));
}

// exportProgress; a stage of none writes no stage.
std::function<void(float, std::optional<ExportStage>)> emit_export_progress(OpEventContext context);
// scanProgress of "waveform" with a copy of the peaks so far.
std::function<void(float, std::span<const float>)> emit_waveform_peaks_progress(
    OpEventContext context);
// downloadProgress as the download words it (download_progress_event).
std::function<void(events::DownloadProgress)> emit_download_progress(OpEventContext context);

// The throttle: x at 1 or above, or at least 0.01 past the last; never NaN.
bool passes_progress_throttle(float x, float last);

}  // namespace vc::road
