/*
 * Carries one operation's scan registration and read turn from admit to end_work. The ticket won
 * in admit moves into the work's sink, and end_work gives it back before the scan leaves the
 * registry. The registered_ flag lets the destructor cover paths that skip end_work without
 * unregistering twice.
 */
#include "shell/road/phases.h"

#include <algorithm>

#include "core/ipc/scan_kinds.h"
#include "shell/app_state/read_admission.h"
#include "shell/observe/inflight.h"

namespace vc::road {

OpPhases::OpPhases(uint64_t op_id, std::string_view op, const host::AppHandle& app,
                   const PhaseRow& row)
    : op_id_(op_id), op_(op), app_(app), row_(row) {}

OpPhases::~OpPhases() {
  // On an early way out; a poisoned registry has already failed the request.
  try {
    unregister();
  } catch (const InternalError&) {
  }
}

void OpPhases::raise_hang_threshold(std::optional<int64_t> duration_micros) const {
  if (!row_.raises_threshold) return;
  observe::set_op_hang_threshold(
      op_id_, observe::hang_threshold_for(std::max<int64_t>(duration_micros.value_or(0), 0)));
}

std::expected<void, IpcError> OpPhases::admit(const std::filesystem::path& source) {
  if (row_.scan) {
    // Registered before queueing for the source, so that a cancel can reach the flag while the
    // operation waits.
    flag_ = register_scan(shell::shared_state<shell::ScanRegistry>(app_), *row_.scan);
    registered_ = true;
  }
  if (!row_.read_gate) return {};
  auto gated = app_state::gate_source_read_for(op_id_, op_, source, flag_);
  // A handler's row without a read-admission row is a fault of the program.
  if (!gated) throw InternalError(gated.error());
  if (gated->cancelled) {
    unregister();
    return std::unexpected(scan_cancelled_error(*row_.scan));
  }
  ticket_ = std::move(gated->ticket);
  return {};
}

ScanSink OpPhases::scan_sink(int64_t total_micros, ProgressFn reporter) {
  return scan_sink(new_scan_sink(total_micros, flag_, std::move(reporter)));
}

ScanSink OpPhases::scan_sink(ScanSink sink) {
  if (ticket_) sink = attach_read_ticket(std::move(sink), *take_ticket());
  // The id is captured by value, so the sink does not depend on the phases for its heartbeat.
  sink.heartbeat = [id = op_id_] { observe::note_op_progress(id); };
  return sink;
}

void OpPhases::end_work(ScanSink sink) {
  // The parameter lives until the function returns, so its ticket is reset by hand to go before
  // the scan is unregistered.
  sink.read_ticket.reset();
  ticket_.reset();
  unregister();
}

void OpPhases::unregister() {
  // The flag drops before the call, so an exception from the registry is not followed by a second
  // try in the destructor.
  if (!std::exchange(registered_, false)) return;
  unregister_scan(shell::shared_state<shell::ScanRegistry>(app_), *row_.scan, flag_);
}

}  // namespace vc::road
