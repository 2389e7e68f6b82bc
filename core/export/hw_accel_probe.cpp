/*
 * Thin glue over the hardware codec probe: one call runs it with a listener, and two functions
 * turn the finished report into an export pairing and a speech backend choice. They read the
 * report alone and try no hardware themselves.
 */
#include "core/export/hw_accel_probe.h"

#include "core/transcribe/backend_selection.h"

namespace vc {

HwProbeReport probe_hw_accel(const HwAttemptSink& on_attempt, const HwAttemptFn& attempt) {
  return probe_hardware_codecs(on_attempt, attempt);
}

HwAccelSelection hw_accel_selection(const HwProbeReport& report) {
  HwAccelSelection selection{.decode = report.decode_kind, .encode = report.encoder_kind};
  // Tests that a value is present, not that it is true; a present false means SameApi.
  if (report.different_families) {
    selection.transfer_mode =
        *report.different_families ? TransferMode::CpuRoundtrip : TransferMode::SameApi;
  }
  // A decoder without an encoder, or the reverse, leaves this false.
  selection.software_fallback = !report.decode_kind && !report.encoder_kind;
  return selection;
}

AsrBackend asr_backend_for_decode_kind(std::optional<HwKind> kind) {
  return kind ? gpu_backend_of_hw_kind(*kind) : AsrBackend::Cpu;
}

TranscriptionBackendSelection transcription_backend_selection(const HwProbeReport& report,
                                                              AsrBackend effective) {
  return TranscriptionBackendSelection{
      .detected = asr_backend_for_decode_kind(report.decode_kind),
      .effective = effective,
      .software_fallback = effective == AsrBackend::Cpu,
  };
}

}  // namespace vc
