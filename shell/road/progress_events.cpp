/*
 * Builds the closures that turn a job's numbers into engine events. The fraction-only kinds share
 * one table, indexed by the enum, that gives each kind its event maker and its throttling; the
 * other builders wrap their own arguments directly. Each closure owns its context, so the
 * throttle's memory belongs to one callback and is not shared between operations.
 */
#include "shell/road/progress_events.h"

#include <cmath>
#include <utility>
#include <vector>

#include "shell/observe/inflight.h"

namespace vc::road {

namespace {

// A plain function pointer keeps the table constexpr, so an event maker must be a function or a
// lambda without captures.
struct FractionRow {
  FractionProgress kind;
  EngineEvent (*event)(float);
  bool throttled;
};

template <ScanKind kind>
EngineEvent scan_event(float fraction) {
  return events::ScanProgress{kind, fraction, std::nullopt};
}

constexpr FractionRow kFractionRows[] = {
    {FractionProgress::AnalysisScan, &scan_event<ScanKind::Analysis>, false},
    {FractionProgress::AuditionScan, &scan_event<ScanKind::Audition>, false},
    {FractionProgress::DiarizeScan, &scan_event<ScanKind::Diarize>, false},
    {FractionProgress::WaveformScan, &scan_event<ScanKind::Waveform>, false},
    {FractionProgress::ReactionScan, &scan_event<ScanKind::Reactions>, false},
    {FractionProgress::Import, [](float x) -> EngineEvent { return events::ImportProgress{x}; },
     true},
    {FractionProgress::Asset, [](float x) -> EngineEvent { return events::AssetProgress{x}; },
     true},
    {FractionProgress::Transcription,
     [](float x) -> EngineEvent { return events::TranscriptionProgress{x}; }, false},
};

// The lookup indexes by enum value with no search, so a new enumerator needs its row at the same
// position.
constexpr bool rows_in_order() {
  for (size_t i = 0; i < std::size(kFractionRows); ++i) {
    if (static_cast<size_t>(kFractionRows[i].kind) != i) return false;
  }
  return true;
}
static_assert(rows_in_order());

void note_and_emit(const OpEventContext& context, const EngineEvent& event) {
  observe::note_op_progress(context.op_id);
  (void)context.app.emit("core://event", event_text(event));
}

}  // namespace

// The difference is signed, so a step back is held too: after 0.5, a call with 0.2 gives -0.3.
// From 1 on the last value no longer matters, and a repeated 1 passes again.
bool passes_progress_throttle(float x, float last) {
  if (std::isnan(x)) return false;
  return x >= 1.0f || x - last >= 0.01f;
}

ProgressFn emit_fraction_progress(FractionProgress kind, OpEventContext context) {
  const FractionRow& row = kFractionRows[static_cast<size_t>(kind)];
  if (!row.throttled) {
    return [context = std::move(context), event = row.event](float x) {
      note_and_emit(context, event(x));
    };
  }
  // The lambda is mutable because it updates its own last_fraction. Copying the returned function
  // copies that value, and the copies then throttle separately.
  return [context = std::move(context), event = row.event](float x) mutable {
    if (!passes_progress_throttle(x, context.last_fraction)) {
      // A held-back call still counts as a sign of life, so a job moving in tiny steps does not
      // look hung.
      observe::note_op_progress(context.op_id);
      return;
    }
    // Stored only when emitted, so small steps add up: 0.004 and 0.009 are held against 0, then
    // 0.012 passes.
    context.last_fraction = x;
    note_and_emit(context, event(x));
  };
}

std::function<void(float, std::optional<ExportStage>)> emit_export_progress(
    OpEventContext context) {
  return [context = std::move(context)](float x, std::optional<ExportStage> stage) {
    note_and_emit(context, events::ExportProgress{x, stage});
  };
}

std::function<void(float, std::span<const float>)> emit_waveform_peaks_progress(
    OpEventContext context) {
  return [context = std::move(context)](float x, std::span<const float> peaks) {
    // The event takes its own copy because the span only views the caller's buffer. An empty span
    // becomes an empty vector, which differs from the nullopt of the fraction-only scans.
    note_and_emit(context, events::ScanProgress{ScanKind::Waveform, x,
                                                std::vector<float>(peaks.begin(), peaks.end())});
  };
}

std::function<void(events::DownloadProgress)> emit_download_progress(OpEventContext context) {
  return [context = std::move(context)](events::DownloadProgress event) {
    note_and_emit(context, std::move(event));
  };
}

}  // namespace vc::road
