// The hang watchdog: one thread, "ipc-hang-watchdog", that looks at the
// in-flight registry once a second and reports, once for its life, every
// request that has shown no progress for its threshold: two log lines and one
// crash-report event saying which operation hung, who held the dispatcher
// mutex, whether it queued for it, whether a keyframe-index build ran and
// where its source lives. Index builds are long, legitimate work, so while
// one runs a request's idle time is forgiven up to kIndexBuildGrace.
//
// The watchdog never waits for the dispatcher mutex, and reads the holder
// record only after it has let go of the registry, so a hung dispatcher
// cannot hang it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/project/volume.h"
#include "shell/observe/inflight.h"

namespace vc::observe {

inline constexpr const char* kHangThresholdVariable = "VELLUMCAST_HANG_THRESHOLD_SECS";
inline constexpr uint64_t kDefaultHangThresholdSecs = 6;
inline constexpr std::chrono::seconds kHangPassPeriod{1};
inline constexpr std::chrono::seconds kIndexBuildGrace{60};
inline constexpr std::chrono::milliseconds kHangFlushLimit{3000};
inline constexpr std::chrono::milliseconds kCloseTimeoutFlushLimit{1000};

struct HangThresholds {
  std::chrono::nanoseconds normal;
  std::chrono::nanoseconds heavy;  // for is_heavy_op names
};

// Both thresholds from the environment, as they stand now.
HangThresholds hang_thresholds();

struct HangReport {
  std::optional<ProjectLocation> source_volume;  // none: never classified
  std::chrono::nanoseconds elapsed;              // since the request began
  std::chrono::nanoseconds idle;                 // since its last progress
  std::string_view op_name;
  uint64_t ops_in_flight = 0;
  uint64_t ops_waiting_on_mutex = 0;
  bool waiting_on_mutex = false;
  bool index_building = false;
  bool operator==(const HangReport&) const = default;
};

// Reads the thresholds once and starts the watchdog thread; without a thread
// it logs why and the program goes on unwatched.
void start_hang_watchdog();

// The thread's body: a pass every kHangPassPeriod on the registry's clock.
[[noreturn]] void run_hang_watchdog(HangThresholds thresholds);

// One pass: scans the process's registry and sends what it finds. `notice`
// belongs to the caller and lives from pass to pass.
void hang_watchdog_pass(bool index_building, const HangThresholds& thresholds, bool& notice);

// The newly hung records, each marked reported, all under the registry's
// lock; during an index build it first forgives idle time (and writes the
// notice line once per stretch of such passes). A poisoned registry gives
// none and is left as it is.
std::vector<HangReport> scan_for_hangs(InFlightRegistry& registry, bool index_building,
                                       const HangThresholds& thresholds, bool& notice);

// The two log lines and the "error" event of one hang, with the dispatcher
// holder as it is now; then a flush.
void send_hang_report(const HangReport& report);

// The front-end did not answer a close of the main window within `timeout`:
// the log line and the "closeToLauncher" event; then a flush.
void report_close_ack_timeout(std::chrono::seconds timeout);

}  // namespace vc::observe
