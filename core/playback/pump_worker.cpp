/*
 * One loop on one thread takes jobs from a channel and either plays or, when a deadline passes,
 * primes a standby frame. The loop owns the worker's state, so only the generation counter is
 * shared with the sender. Frame state left by priming is handed to the next play, which keeps its
 * open part only if it matches the job.
 */
#include "core/playback/pump_worker.h"

#include <fmt/format.h>

#include <cstdlib>
#include <utility>

#include "core/base/env.h"
#include "core/base/overloaded.h"
#include "core/base/thread_name.h"
#include "core/playback/canvas_pump.h"

namespace vc {

// Each nudge replaces the deadline, so a burst of operations ends in one priming after the last of
// them.
void pump_worker_nudge(PumpWorker& worker) {
  if (env_switch(kStandbyPumpVariable, kOnUnlessOff)) {
    worker.deadline = worker.clock->now() + kStandbyDelay;
  }
}

void pump_worker_prime(PumpWorker& worker) {
  // Read before the slow work, so that a bump during it shows in the comparison below.
  const uint64_t generation = worker.generation->load();
  auto [frames, message] = prime_standby_frame(std::move(worker.frames), worker.standby_step);
  worker.frames = std::move(frames);
  // Cleared even when no message came back; otherwise the loop would prime again at once, without
  // end.
  worker.deadline.reset();
  // An operation ran meanwhile: it nudged again, and its frame will follow.
  if (message && worker.generation->load() == generation) worker.deliver_frame(std::move(*message));
}

void pump_worker_play(PumpWorker& worker, PumpPlay play) {
  // The play takes the state over and the worker is left with an empty one.
  PlaybackFrameState standby = std::exchange(worker.frames, {});
  if (!frame_state_matches(standby, play.job)) standby.open.reset();
  std::optional<PlaybackReport> report =
      run_canvas_pump(play.job, play.handed_off_at, std::move(standby), *worker.clock);
  // Runs on the worker thread, so the next job waits until the callback returns.
  if (play.job.on_finished) play.job.on_finished(std::move(report));
}

void run_pump_worker(PumpWorker worker, Receiver<PumpJob> jobs) {
  while (true) {
    std::optional<PumpJob> job;
    if (!worker.deadline) {
      job = jobs.recv();
      if (!job) return;
    } else {
      const MonoInstant now = worker.clock->now();
      // Tested before the channel is read. A play does not clear the deadline, so one that passed
      // during a long play is primed before the jobs queued behind it.
      if (now >= *worker.deadline) {
        pump_worker_prime(worker);
        continue;
      }
      Received<PumpJob> got = jobs.recv_for(*worker.deadline - now);
      if (got.status == RecvStatus::Closed) return;
      if (got.status == RecvStatus::TimedOut) continue;
      job = std::move(got.value);
    }
    std::visit(Overloaded{[&](Nudge) { pump_worker_nudge(worker); },
                          [&](PumpPlay& play) { pump_worker_play(worker, std::move(play)); }},
               *job);
  }
}

PumpWorkerState spawn_pump_worker(StandbyStep standby_step, DeliverFrame deliver_frame) {
  Channel<PumpJob> channel = make_channel<PumpJob>(std::nullopt);
  PumpWorkerState state{std::move(channel.sender)};
  // The thread body must be copyable; the receiver is not.
  auto receiver = std::make_shared<Receiver<PumpJob>>(std::move(channel.receiver));
  PumpWorker worker;
  worker.standby_step = std::move(standby_step);
  worker.deliver_frame = std::move(deliver_frame);
  // The same atomic that nudge_pump bumps, which lets priming notice a newer operation.
  worker.generation = state.generation;
  auto started = start_detached_thread(
      "canvas-play-pump", [worker = std::make_shared<PumpWorker>(std::move(worker)), receiver] {
        run_pump_worker(std::move(*worker), std::move(*receiver));
      });
  if (!started) {
    fmt::print(stderr, "[canvas_play] spawn canvas-play pump worker: {}\n", started.error());
    std::abort();
  }
  return state;
}

}  // namespace vc
