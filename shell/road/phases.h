// The phases of a shell-handled operation, in the order a handler calls them:
//
//   OpPhases phases(request.id, op_name(request.op), app, row.phases);
//   auto plan = phases.prepare([&](Dispatcher& d) { ... });    // "<op>#prepare"
//   phases.raise_hang_threshold(plan->duration_micros);
//   if (auto admitted = phases.admit(plan->media_path); !admitted) ...  // scan + read gate
//   emit the opening event
//   ScanSink sink = phases.scan_sink(total, reporter);          // ticket, flag, heartbeat
//   auto result = job(..., sink);                               // no mutex
//   phases.end_work(std::move(sink));                           // ticket out, unregistered
//   return phases.commit([&](Dispatcher& d) { ... });           // "<op>#commit"
//
// Each locked step takes the dispatcher mutex alone and releases it before it
// returns, so the mutex is never held across the work nor taken twice by one
// thread; other requests run between the steps. A registered scan is
// unregistered on every path out, at the latest when the phases end.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "core/ipc/dispatcher.h"
#include "core/ipc/ipc_error.h"
#include "core/media/scan_sink.h"
#include "shell/app/shared_states.h"
#include "shell/observe/dispatcher_lock.h"
#include "shell/road/progress_events.h"
#include "shell/road/routes.h"
#include "shell/road/scan_registry.h"

namespace vc::road {

class OpPhases {
 public:
  // `op` is the front-end's name (static text); `row` gives the labels, the
  // scan, the read gate and the threshold.
  OpPhases(uint64_t op_id, std::string_view op, const host::AppHandle& app, const PhaseRow& row);
  OpPhases(const OpPhases&) = delete;
  OpPhases& operator=(const OpPhases&) = delete;
  ~OpPhases();

  // Runs step(Dispatcher&) under the row's prepare label.
  template <class Step>
  auto prepare(Step&& step) {
    return locked(row_.prepare_label, std::forward<Step>(step));
  }
  // Runs step(Dispatcher&) under the row's commit label.
  template <class Step>
  auto commit(Step&& step) {
    return locked(row_.commit_label, std::forward<Step>(step));
  }

  // Where the row says so: the larger of the heavy threshold and the
  // prepared duration becomes the op's own.
  void raise_hang_threshold(std::optional<int64_t> duration_micros) const;

  // Registers the row's scan, then joins the read gate for `source` where
  // the row takes a turn. Cancelled while queued: the scan is unregistered
  // and the answer is the scan's cancelled error.
  [[nodiscard]] std::expected<void, IpcError> admit(const std::filesystem::path& source);

  // The work's sink: the read turn (if any), the scan's cancel flag, the
  // reporter and the heartbeat.
  [[nodiscard]] ScanSink scan_sink(int64_t total_micros, ProgressFn reporter);
  // The same over a sink the job's own family built (its total, this flag).
  [[nodiscard]] ScanSink scan_sink(ScanSink sink);
  // The read turn alone, for a job that takes it in its plan.
  [[nodiscard]] std::optional<ReadTicket> take_ticket() { return std::exchange(ticket_, {}); }
  // Drops the sink, releasing its turn, and unregisters the scan.
  void end_work(ScanSink sink);

  // The scan's flag was raised (a newer scan of its kind, cancelScan, a
  // project switch).
  [[nodiscard]] bool cancelled() const { return flag_ && flag_->load(); }
  [[nodiscard]] const CancelFlag& cancel_flag() const { return flag_; }
  [[nodiscard]] OpEventContext event_context() const { return {app_, op_id_}; }
  [[nodiscard]] uint64_t op_id() const { return op_id_; }
  [[nodiscard]] const host::AppHandle& app() const { return app_; }

 private:
  template <class Step>
  auto locked(std::string_view label, Step&& step) {
    auto held = observe::lock_dispatcher_for_op(shell::dispatcher_mutex(app_), label, op_id_);
    return std::forward<Step>(step)(*held);  // released here, whatever the step returned
  }
  void unregister();

  uint64_t op_id_;
  std::string_view op_;
  const host::AppHandle& app_;
  const PhaseRow& row_;
  CancelFlag flag_;
  bool registered_ = false;
  std::optional<ReadTicket> ticket_;
};

}  // namespace vc::road
