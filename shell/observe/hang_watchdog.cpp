/*
 * Wakes once per period, scans the in-flight records for requests idle too long and sends a report
 * for each one found. The scan copies its findings into values under the registry lock, and the
 * slower work of reading the holder, logging and flushing uses only those copies. What must last
 * from pass to pass sits in the records (reported, grace, last progress) and in the caller's
 * notice flag. The close timeout shares the holder view and the event path but does not touch the
 * registry.
 */
#include "shell/observe/hang_watchdog.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/base/thread_name.h"
#include "core/media/index_cache.h"
#include "shell/observe/dispatcher_lock.h"
#include "shell/observe/telemetry.h"

namespace vc::observe {

namespace {

constexpr std::string_view kNoHolderText =
    "dispatcher mutex not currently held (or holder untracked)";

double seconds_of(std::chrono::nanoseconds span) {
  return std::chrono::duration<double>(span).count();
}

// The dispatcher holder as a report shows it.
struct HolderView {
  std::string text;
  std::string tag;                     // hang.holder
  std::optional<double> held_seconds;  // holder_held_seconds
};

// Takes one snapshot for the text, the tag and the number, so the three agree even if the mutex
// changes hands meanwhile.
HolderView holder_view() {
  const std::optional<DispatcherHolderSnapshot> holder = dispatcher_holder_snapshot();
  if (!holder) return {std::string(kNoHolderText), "none", std::nullopt};
  const double held = seconds_of(holder->held_for);
  return {fmt::format("dispatcher mutex held by '{}' for {:.1f}s", holder->label, held),
          std::string(holder->label), held};
}

Value holder_extras(const HolderView& holder) {
  Value extras = Value::object();
  // Without a holder the key is left out, so a missing value cannot be read as a hold of 0
  // seconds.
  if (holder.held_seconds) extras.set("holder_held_seconds", Value(*holder.held_seconds));
  return extras;
}

std::string_view flag_text(bool flag) {
  return flag ? "true" : "false";
}

}  // namespace

HangThresholds hang_thresholds() {
  return {env_threshold(kHangThresholdVariable, kDefaultHangThresholdSecs),
          env_threshold(kHeavyHangThresholdVariable, kDefaultHeavyHangThresholdSecs)};
}

void start_hang_watchdog() {
  const HangThresholds thresholds = hang_thresholds();
  // The thresholds are captured by value because the detached thread outlives this call. Later
  // changes to the environment therefore do not reach it.
  auto started =
      start_detached_thread("ipc-hang-watchdog", [thresholds] { run_hang_watchdog(thresholds); });
  if (!started) {
    fmt::print(stderr, "[hang-watchdog] failed to start watchdog thread: {}\n", started.error());
  }
}

void run_hang_watchdog(HangThresholds thresholds) {
  // Lives as long as the thread, which is what keeps the notice line to one per stretch of build
  // passes.
  bool notice = false;
  while (true) {
    sleep_on_clock(kHangPassPeriod);
    hang_watchdog_pass(index_builds_in_flight() != 0, thresholds, notice);
  }
}

void hang_watchdog_pass(bool index_building, const HangThresholds& thresholds, bool& notice) {
  // The reports go out after the scan has let go of the registry.
  for (const HangReport& report :
       scan_for_hangs(inflight_registry(), index_building, thresholds, notice)) {
    // Reports go out one after another on the watchdog thread, so the next pass waits until the
    // last has been flushed.
    send_hang_report(report);
  }
}

std::vector<HangReport> scan_for_hangs(InFlightRegistry& registry, bool index_building,
                                       const HangThresholds& thresholds, bool& notice) {
  std::vector<HangReport> reports;
  auto held = registry.records().lock_unless_poisoned();
  // Leaves before the notice or any record is touched.
  if (!held) return reports;
  InFlightRecords& records = **held;
  // Read under the lock, because requests take their progress stamp before they lock: no stamp
  // found in a record is then later than this, and idle time cannot come out negative.
  const Instant now = monotonic_now();
  if (index_building) {
    if (!records.empty() && !notice) {
      notice = true;
      fmt::print(stderr,
                 "[hang-watchdog] keyframe-index build in flight; {} IPC op(s) queued behind it "
                 "\u2014 live work, not a hang\n",
                 records.size());
    }
    // Restarting the idle time forgives it; a request queued on the mutex
    // is not held up by the build and earns nothing.
    for (auto& [id, op] : records) {
      // The limit is tested before the idle time is added, so a stretch is forgiven whole: a grace
      // of 59 s with 5 s idle becomes 64 s, and forgiving ends there.
      if (op.waiting_on_mutex || op.grace >= kIndexBuildGrace) continue;
      // Has to come before the restart on the next line, which would make the difference zero.
      op.grace += now - op.last_progress;
      op.last_progress = now;
    }
  } else {
    // Lets the next build write its notice again.
    notice = false;
  }
  // Counted over all records, those already reported included, so every report of a pass carries
  // the same figure.
  const auto waiting = static_cast<uint64_t>(std::ranges::count_if(
      records, [](const auto& entry) { return entry.second.waiting_on_mutex; }));
  for (auto& [id, op] : records) {
    if (op.reported) continue;
    // A request's own threshold can only raise the one for its class: 300 s on a heavy operation
    // replaces 180 s, while 100 s changes nothing.
    const std::chrono::nanoseconds threshold =
        std::max(is_heavy_op(op.op_name) ? thresholds.heavy : thresholds.normal,
                 op.own_threshold.value_or(std::chrono::nanoseconds(0)));
    const std::chrono::nanoseconds idle = now - op.last_progress;
    if (idle < threshold) continue;
    // Set under the same lock as the check. Later progress does not clear it; only a new record
    // under the id starts unreported.
    op.reported = true;
    // The operation name is copied as a view, so its text must outlive the record: the request may
    // end before the report is sent.
    reports.push_back({.source_volume = op.source_volume,
                       .elapsed = now - op.started,
                       .idle = idle,
                       .op_name = op.op_name,
                       .ops_in_flight = records.size(),
                       .ops_waiting_on_mutex = waiting,
                       .waiting_on_mutex = op.waiting_on_mutex,
                       .index_building = index_building});
  }
  return reports;
}

void send_hang_report(const HangReport& report) {
  const double elapsed_s = seconds_of(report.elapsed);
  const double idle_s = seconds_of(report.idle);
  const HolderView holder = holder_view();
  const std::string_view volume = source_volume_label(report.source_volume);
  // A request that was never classified shows "unset" for both volume and file system; a
  // classified one whose file system has no name shows "unknown".
  const std::string file_system = !report.source_volume
                                      ? std::string(volume)
                                      : report.source_volume->file_system_name.value_or("unknown");
  fmt::print(stderr,
             "[hang-watchdog] IPC op '{}' in-flight {:.1f}s, no progress for {:.1f}s (pid {}) "
             "\u2014 likely hung; {}{}{}. {} op(s) in flight, {} queued on the mutex; source "
             "volume {} ({}). Capturing all-thread stacks.\n",
             report.op_name, elapsed_s, idle_s, ::getpid(), holder.text,
             report.waiting_on_mutex ? "; this op is queued waiting for the mutex" : "",
             report.index_building ? "; a keyframe-index build is in flight (grace exhausted)" : "",
             report.ops_in_flight, report.ops_waiting_on_mutex, volume, file_system);
  fmt::print(stderr, "[hang-watchdog] all-thread stack sample unavailable on this platform/run\n");

  Value extras = holder_extras(holder);
  extras.set("elapsed_seconds", Value(elapsed_s));
  extras.set("idle_seconds", Value(idle_s));
  extras.set("inflight_ops", Value(report.ops_in_flight));
  extras.set("ops_waiting_on_mutex", Value(report.ops_waiting_on_mutex));
  // The title gives the whole running time, not the idle time: a request begun 66 s ago and idle
  // for 6 s reads "stalled 66s".
  capture(Level::Error, fmt::format("IPC hang: op '{}' stalled {:.0f}s", report.op_name, elapsed_s),
          Tags{{"hang.op", std::string(report.op_name)},
               {"hang.holder", holder.tag},
               {"hang.waiting_on_mutex", std::string(flag_text(report.waiting_on_mutex))},
               {"hang.index_building", std::string(flag_text(report.index_building))},
               {"hang.source_volume", std::string(volume)},
               {"hang.source_fs", file_system}},
          std::move(extras));
  flush(kHangFlushLimit);
}

void report_close_ack_timeout(std::chrono::seconds timeout) {
  const HolderView holder = holder_view();
  fmt::print(stderr,
             "[hang-watchdog] the webview did not answer the close-to-launcher request within "
             "{}s; {}. Closing the window anyway.\n",
             timeout.count(), holder.text);
  Value extras = holder_extras(holder);
  extras.set("elapsed_seconds", Value(seconds_of(timeout)));
  capture(Level::Error,
          fmt::format("Close-to-launcher: no webview ack within {}s", timeout.count()),
          Tags{{"hang.op", "closeToLauncher"}, {"hang.holder", holder.tag}}, std::move(extras));
  flush(kCloseTimeoutFlushLimit);
}

}  // namespace vc::observe
