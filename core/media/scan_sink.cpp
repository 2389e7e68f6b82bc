/*
 * Keeps the running account of one job: each report adds media time, may fire the heartbeat and
 * the progress callback, and returns whether to go on. The sink has no lock of its own; only the
 * cancel flag is atomic.
 */
#include "core/media/scan_sink.h"

#include <algorithm>
#include <limits>

namespace vc {

namespace {

__extension__ typedef __int128 i128;

constexpr int64_t kMaxMicros = std::numeric_limits<int64_t>::max();

int64_t saturate(i128 value) {
  return static_cast<int64_t>(std::clamp<i128>(value, 0, kMaxMicros));
}

double done_fraction(const ScanSink& sink) {
  if (sink.total_micros == 0) return 0.0;
  return std::clamp(
      static_cast<double>(sink.processed_micros) / static_cast<double>(sink.total_micros), 0.0,
      1.0);
}

}  // namespace

ScanSink new_scan_sink(int64_t total_micros, CancelFlag cancel,
                       std::function<void(float)> progress) {
  ScanSink sink;
  sink.total_micros = std::max<int64_t>(total_micros, 0);
  sink.cancel = std::move(cancel);
  sink.progress = std::move(progress);
  return sink;
}

ScanSink attach_read_ticket(ScanSink sink, ReadTicket ticket) {
  sink.read_ticket = std::move(ticket);
  return sink;
}

bool scan_cancelled(const ScanSink& sink) {
  return sink.cancel && sink.cancel->load();
}

float scan_fraction(const ScanSink& sink) {
  return static_cast<float>(done_fraction(sink));
}

bool report_scan_progress(ScanSink& sink, uint64_t frames, uint32_t sample_rate) {
  if (sample_rate != 0) {
    // Each call truncates to whole microseconds: one frame at 48000 counts as 20, not 20.83.
    const i128 micros = i128{frames} * 1000000 / sample_rate;
    sink.processed_micros = saturate(i128{sink.processed_micros} + micros);
    // Met from exactly 10000000 microseconds on. A single report of 25 s gives one heartbeat, and
    // counting restarts from there.
    if (sink.heartbeat && sink.processed_micros - sink.last_heartbeat_micros > 9999999) {
      sink.last_heartbeat_micros = sink.processed_micros;
      sink.heartbeat();
    }
    if (sink.total_micros != 0) {
      const i128 percent = i128{sink.processed_micros} * 100 / sink.total_micros;
      const double fraction = done_fraction(sink);
      // A jump from 1 to 51 percent makes one call, and completion makes none.
      if (fraction < 1.0 && percent > sink.last_percent) {
        sink.last_percent = static_cast<int32_t>(percent);
        if (sink.progress) sink.progress(static_cast<float>(fraction));
      }
    }
  }
  return !scan_cancelled(sink);
}

}  // namespace vc
