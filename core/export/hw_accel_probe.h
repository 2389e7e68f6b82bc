// The start-up probe of the video hardware: every hardware decode device and
// H.264 encoder tried in a fixed order, each attempt told as it ends, and the
// two summaries drawn from the report (which hardware the export would pair,
// and which speech backend that hardware wants).
#pragma once

#include <optional>

#include "core/media/hw_accel.h"
#include "core/media/hw_probe.h"
#include "core/transcribe/asr_backend.h"

namespace vc {

// The probe that tells each attempt to `on_attempt` as it ends, in the same
// orders as the export's silent probe (it is that probe with a listener).
// Never fails; nothing is kept between calls.
HwProbeReport probe_hw_accel(const HwAttemptSink& on_attempt,
                             const HwAttemptFn& attempt = probe_hw_kind);

// Which decoder and encoder were found and how frames would pass between
// them: the same API within one family, through system memory across two.
struct HwAccelSelection {
  std::optional<HwKind> decode{};
  std::optional<HwKind> encode{};
  std::optional<TransferMode> transfer_mode{};  // none unless both were found
  bool software_fallback = false;               // neither was found
  bool operator==(const HwAccelSelection&) const = default;
};

HwAccelSelection hw_accel_selection(const HwProbeReport& report);

// The speech backend the decode kind's GPU would want; cpu without one.
AsrBackend asr_backend_for_decode_kind(std::optional<HwKind> kind);

struct TranscriptionBackendSelection {
  AsrBackend detected = AsrBackend::Cpu;   // what the decode hardware wants
  AsrBackend effective = AsrBackend::Cpu;  // what the speech library uses
  bool software_fallback = false;          // the library runs on the CPU
  bool operator==(const TranscriptionBackendSelection&) const = default;
};

// `effective` is detect_asr_backend() in the program.
TranscriptionBackendSelection transcription_backend_selection(const HwProbeReport& report,
                                                              AsrBackend effective);

}  // namespace vc
