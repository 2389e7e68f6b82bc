// The progress and cancellation record a scan or long decode job gets: the
// read turn it holds, how much media it has processed of how much, and the
// callbacks and cancel flag that connect it to the operation that runs it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "core/media/read_gate.h"

namespace vc {

struct ScanSink {
  std::optional<ReadTicket> read_ticket;  // held for the whole job
  int64_t total_micros = 0;               // 0: no fractions are reported
  int64_t processed_micros = 0;           // saturating
  int32_t last_percent = -1;
  CancelFlag cancel;                    // none: never cancelled
  std::function<void(float)> progress;  // the fraction done
  std::function<void()> heartbeat;      // after every further 10 s of media
  int64_t last_heartbeat_micros = 0;
};

// A negative total is stored as 0.
ScanSink new_scan_sink(int64_t total_micros, CancelFlag cancel,
                       std::function<void(float)> progress);

// Holds the ticket for the job; a ticket held before is released.
ScanSink attach_read_ticket(ScanSink sink, ReadTicket ticket);

// Counts frames at a sample rate as processed media (nothing for a rate of
// 0), calls the heartbeat after more than 10 s since its last call, reports a
// fraction below 1 whenever the whole percent grows, and answers false once
// the cancel flag is raised.
bool report_scan_progress(ScanSink& sink, uint64_t frames, uint32_t sample_rate);

bool scan_cancelled(const ScanSink& sink);

// Processed over total, within 0..1; 0 while the total is not known.
float scan_fraction(const ScanSink& sink);

}  // namespace vc
