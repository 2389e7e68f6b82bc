// The preview pump worker, "canvas-play-pump": one thread per application
// that plays the video half of each play (run_canvas_pump) and, 150 ms after
// the last engine operation, primes a standby frame at the edit's current
// position. The shell keeps its PumpWorkerState: the sending end of its job
// channel and the generation counter it shares with the worker. Bumping the
// generation and sending a Nudge makes the worker start again from the
// current state; a standby frame made while the generation moved is dropped.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "core/base/channel.h"
#include "core/base/deadline_sleep.h"
#include "core/edit/render_plan.h"
#include "core/playback/frame_message.h"
#include "core/playback/playback_clock.h"
#include "core/playback/playback_report.h"
#include "core/playback/preview_plan.h"
#include "core/playback/pump_sink.h"
#include "core/time/rational.h"

namespace vc {

// Prime the standby frame of the current generation.
struct Nudge {};

// Everything one play of the pump needs, built by the shell's play request
// once the audio has started.
struct PumpPlayJob {
  std::optional<double> pump_fps_override;  // read_canvas_pump_fps when the play started
  std::filesystem::path source_path;
  RenderPlan plan;
  std::optional<PreviewOverlayPlan> overlay_plan;  // none: nothing drawn over the video
  FlagCell stop_requested = std::make_shared<std::atomic<bool>>(false);
  PlaybackClock clock;
  PumpSink sink;
  MonoInstant requested_at{};
  std::optional<MonoInstant> engine_ready_at;
  // Once, with the play's report, or none when the pump aborted.
  std::function<void(std::optional<PlaybackReport>)> on_finished;
};

// The play request hands the job over at `handed_off_at`.
struct PumpPlay {
  PumpPlayJob job;
  MonoInstant handed_off_at{};
};

using PumpJob = std::variant<Nudge, PumpPlay>;

struct PumpWorkerState {
  Sender<PumpJob> jobs;
  std::shared_ptr<std::atomic<uint64_t>> generation = std::make_shared<std::atomic<uint64_t>>(0);
};

// Bumps the generation and sends a Nudge; a worker that has gone drops it.
inline void nudge_pump(PumpWorkerState& pump) {
  pump.generation->fetch_add(1);
  (void)pump.jobs.send(Nudge{});
}

// What the standby frame shows: the programme at the session's position.
struct StandbyPlan {
  std::optional<PreviewOverlayPlan> overlay_plan;
  std::filesystem::path source_path;
  RenderPlan plan;
  Rational position{};
  uint64_t frame_seq = 0;
};

// Under the dispatcher lock ("standby#prepare"): the open session's standby
// plan, or none (no project, no source, playing, or no plan could be built).
using StandbyStep = std::function<std::optional<StandbyPlan>()>;
// Sends one frame message over the frame channel and counts it as sent.
using DeliverFrame = std::function<void(FrameMessage)>;

// Starts "canvas-play-pump", never joined; a thread that cannot start is
// fatal ("spawn canvas-play pump worker").
[[nodiscard]] PumpWorkerState spawn_pump_worker(StandbyStep standby_step,
                                                DeliverFrame deliver_frame);

}  // namespace vc
