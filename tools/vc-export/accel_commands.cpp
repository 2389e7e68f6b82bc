/*
 * Answers two vc-export commands by printing JSON lines to standard output. run_accel_command
 * chooses by name and returns no value for other names, which lets the caller try its remaining
 * commands. The probe runs once, and its one report feeds both the hardware selection and the
 * transcription backend selection.
 */
#include "tools/vc-export/accel_commands.h"

#include <fmt/format.h>

#include "core/export/acceleration_report.h"
#include "core/export/hw_accel_probe.h"
#include "core/ipc/event.h"
#include "core/json/codec.h"
#include "core/transcribe/backend_selection.h"

namespace vc {

namespace {

// One line per attempt as it ends, in the form of the hwAccelProbeStep event,
// then the two summaries in the forms of their events.
int probe_command() {
  // The callback gets a failure text or none: a text makes the step Unavailable and becomes its
  // reason, none makes it Available with no reason.
  const HwProbeReport report =
      probe_hw_accel([](HwKind kind, HwRole role, const std::optional<std::string>& failure) {
        const events::HwAccelProbeStep step{
            .api = kind,
            .operation = role,
            .status = failure ? ProbeStatus::Unavailable : ProbeStatus::Available,
            .reason = failure,
        };
        fmt::print("{}\n", to_json_text(step));
        // Without the flush, piped output would sit in a buffer, and a crash in a later attempt
        // would lose the lines of the earlier ones.
        std::fflush(stdout);
      });
  const HwAccelSelection selection = hw_accel_selection(report);
  fmt::print("{}\n", to_json_text(events::HwAccelSelected{
                         .decode = selection.decode,
                         .encode = selection.encode,
                         .transfer_mode = selection.transfer_mode,
                         .software_fallback = selection.software_fallback,
                     }));
  const TranscriptionBackendSelection backend =
      transcription_backend_selection(report, detect_asr_backend());
  fmt::print("{}\n", to_json_text(events::TranscriptionBackendSelected{
                         .detected = backend.detected,
                         .effective = backend.effective,
                         .software_fallback = backend.software_fallback,
                     }));
  return 0;
}

int report_command() {
  fmt::print("{}\n", to_json_text(build_acceleration_report()));
  return 0;
}

}  // namespace

std::optional<int> run_accel_command(std::string_view command, std::span<char* const> args) {
  if (command != "probe" && command != "report") return std::nullopt;
  // The span still holds the program name and the command, so a plain "vc-export probe" has size 2
  // and anything longer is refused before any probing starts.
  if (args.size() > 2) {
    fmt::print(stderr, "vc-export: {} takes no arguments\nusage: vc-export probe|report\n",
               command);
    return 2;
  }
  return command == "probe" ? probe_command() : report_command();
}

}  // namespace vc
