/*
 * Answers play and seek by splitting each into short steps under the dispatcher mutex with the
 * slow work between them. What the first step prepared is carried by value to the later ones, so
 * the audio start and the frame render need no lock. Because other requests can run in the gaps,
 * play passes its generation on to the commit, which may find it stale, and seek shares a rising
 * counter that a render can be measured against. A committed play ends by handing a job to the
 * pump worker, which works on after the reply.
 */
#include "shell/handlers/playback/playback.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <span>
#include <string_view>
#include <utility>
#include <variant>

#include "core/base/deadline_sleep.h"
#include "core/base/poison_mutex.h"
#include "core/ipc/error_mapping.h"
#include "core/ipc/playback_ops.h"
#include "core/playback/canvas_pump.h"
#include "core/playback/playback_engine.h"
#include "core/playback/playback_metrics.h"
#include "core/playback/preview_compositing.h"
#include "core/playback/pump_worker.h"
#include "shell/app/shared_states.h"
#include "shell/commands/frame_channel.h"
#include "shell/observe/dispatcher_lock.h"

namespace vc::handlers {

namespace {

// Playback is one channel at the source's own rate.
const AudioDecodeSpec kPlaySpec{std::nullopt, std::nullopt, 1};

// Runs step(Dispatcher&) under `label` (static text) for the request `id`.
template <class Step>
auto locked(const host::AppHandle& app, std::string_view label, uint64_t id, Step&& step) {
  // The guard lives until the result has been built, then unlocks. The auto return type drops
  // references, so a step cannot return a plain reference to the guarded dispatcher.
  auto held = observe::lock_dispatcher_for_op(shell::dispatcher_mutex(app), label, id);
  return std::forward<Step>(step)(*held);
}

// A state the set-up or start-up registers; missing, the request ends as the
// road's failure.
template <class T>
std::shared_ptr<T> required_state(const host::AppHandle& app, std::string_view type) {
  // The type text is used for the message alone; the lookup goes by T.
  std::shared_ptr<T> state = app.state<T>();
  if (!state) throw InternalError(fmt::format("state not registered: {}", type));
  return state;
}

AudioHost& play_audio_host(const host::AppHandle& app) {
  // The local pointer ends with this statement, so the returned reference relies on the app
  // keeping the state registered.
  if (auto injected = app.state<PlaybackAudioHost>()) return *injected->host;
  return default_audio_host();
}

// The device cases in the device's words; a programme whose audio cannot be
// opened in the render error's own code and text.
IpcError play_start_error(const PlaybackStartError& error) {
  if (const auto* source = std::get_if<PlaybackSourceError>(&error.cause)) {
    return render_stream_error_to_ipc_error(source->cause);
  }
  return playback_start_error_to_ipc_error(error);
}

PumpPlayJob play_job(const host::AppHandle& app, PlayPrepared prepared, const PlaybackClock& clock,
                     MonoInstant requested_at, MonoInstant engine_ready_at) {
  PumpPlayJob job;
  job.pump_fps_override = read_canvas_pump_fps();
  job.source_path = std::move(prepared.source);
  job.plan = std::move(prepared.render_plan);
  job.overlay_plan = std::move(prepared.preview);
  // The same flag that the clock carries, not a second one: a pause that sets it through the clock
  // is seen by the job too.
  job.stop_requested = clock.stop_requested;
  job.clock = clock;
  job.sink = new_pump_sink(app.state<FrameFlowState>(),
                           std::make_shared<commands::ShellFrameChannelPort>(app),
                           std::make_shared<commands::ShellPumpEventPort>(app));
  job.requested_at = requested_at;
  job.engine_ready_at = engine_ready_at;
  // Captures nothing, so it can run on the worker after the request is gone.
  job.on_finished = [](std::optional<PlaybackReport> report) { log_play_metrics(report); };
  return job;
}

// Raises the counter to at least `seq`, never lowering it.
void raise_supersede(std::atomic<uint64_t>& highest, uint64_t seq) {
  // A failed exchange reloads seen, so the loop always compares with the current value. With
  // highest at 5 and seq 8, it stores 8; if another thread stores 9 first, the exchange fails,
  // seen becomes 9 and the loop ends with 9 kept. A spurious failure of the weak form just goes
  // round again.
  uint64_t seen = highest.load();
  while (seen < seq && !highest.compare_exchange_weak(seen, seq)) {
  }
}

}  // namespace

PlaybackSeams& playback_seams() {
  static PlaybackSeams seams;
  return seams;
}

ReplyOutcome handle_play(IpcRequest& request, const host::AppHandle& app) {
  // Taken before the first lock, so time spent waiting for the mutex counts towards the play's
  // start.
  const MonoInstant requested_at = MonoClock::now();
  auto prepared = locked(app, "play#prepare", request.id,
                         [](Dispatcher& dispatcher) { return prepare_play_programme(dispatcher); });
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  // The plan and source are passed without a move, because play_job still needs them after the
  // commit.
  auto started = start_audio_stream(play_audio_host(app), prepared->render_plan, prepared->source,
                                    kPlaySpec, prepared->start);
  if (!started) {
    // The prepare step left the play pending, and this clears it. It is given the mutex itself, so
    // it must be called with no lock held.
    commands::abort_play(shell::dispatcher_mutex(app));
    return std::unexpected(play_start_error(started.error()));
  }
  const MonoInstant engine_ready_at = MonoClock::now();
  if (playback_seams().before_play_commit) playback_seams().before_play_commit();
  commands::ShellEventSink sink(app, shell::shared_state<shell::FrameChannelState>(app));
  auto committed = locked(app, "play#commit", request.id, [&](Dispatcher& dispatcher) {
    // The generation from the prepare step lets the commit tell whether this play is still the
    // current one. The started stream is handed over in either case.
    return commit_play(dispatcher, prepared->generation, std::move(*started), sink);
  });
  if (!committed) return std::unexpected(std::move(committed.error()));
  // Two layers: the expected holds a failure, and the optional inside it is empty for a stale
  // play, which is no error.
  if (!*committed) return replies::Ack{};
  const auto pump = required_state<PumpWorkerState>(app, "PumpWorkerState");
  (void)pump->jobs.send(
      PumpPlay{play_job(app, std::move(*prepared), **committed, requested_at, engine_ready_at),
               MonoClock::now()});
  return replies::Ack{};
}

ReplyOutcome handle_seek(IpcRequest& request, const host::AppHandle& app) {
  const auto& op = std::get<ops::Seek>(request.op);
  const auto supersede = required_state<shell::ScrubSupersede>(app, "ScrubSupersede");
  ScrubControl token;
  // Without a sequence the token stays as built and the counter is left alone, so newer seeks do
  // not cut this render short.
  if (op.seek_seq) {
    // Raised before the lock is asked for, so an older render learns of this seek even while the
    // mutex is busy.
    raise_supersede(supersede->highest, *op.seek_seq);
    // The aliasing constructor: the pointer leads to the counter but shares ownership of the whole
    // ScrubSupersede, so the counter cannot go away while the token is held.
    token.supersede = std::shared_ptr<const std::atomic<uint64_t>>(supersede, &supersede->highest);
    token.request_sequence = *op.seek_seq;
  }
  commands::ShellEventSink sink(app, shell::shared_state<shell::FrameChannelState>(app));
  auto prepared = locked(app, "seek#prepare", request.id, [&](Dispatcher& dispatcher) {
    return prepare_seek(dispatcher, op.position_num, op.position_den, op.seek_seq, sink);
  });
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  if (!*prepared) return replies::Ack{};
  // A reference into prepared, which therefore must stay unmoved until the render is done.
  const PreviewFrameRequest& wanted = (*prepared)->frame;
  if (playback_seams().before_seek_render) playback_seams().before_seek_render(op.seek_seq);
  const std::optional<PreviewFrame> frame =
      render_scrub_frame(wanted.render_plan, wanted.source, wanted.position, wanted.frame_seq,
                         op.seek_seq, token, wanted.preview);
  if (!frame) return replies::Ack{};
  const std::span<const uint8_t> bytes = frame->message.view();
  // The view points into frame, so its bytes are copied into a vector for the channel. The frame
  // goes out before the frameReady event that announces it.
  sink.send_frame({bytes.begin(), bytes.end()});
  locked(app, "seek#commit", request.id, [&](Dispatcher& dispatcher) {
    emit_seek_frame_ready(dispatcher, frame->header.seq, op.seek_seq, frame->header, sink);
  });
  return replies::Ack{};
}

void log_play_metrics(const std::optional<PlaybackReport>& metrics) {
  if (!metrics) return;
  fmt::print(stderr, "[canvas_play] session: {}\n", format_playback_metrics(*metrics));
  fmt::print(stderr, "[canvas_play] session json: {}\n", serialize_playback_metrics(*metrics));
}

}  // namespace vc::handlers
