/*
 * Carries preview frames and engine events to the page and takes its acknowledgements back.
 * open_frame_channel starts a generation in FrameFlowState, then puts the channel in the shared
 * slot; the senders look the slot up for each frame, so a newly opened channel is used from the
 * next send on. Frames sent through the event sink or by pump_deliver_frame are counted here,
 * while ShellFrameChannelPort only reports success and leaves the count to its caller.
 */
#include "shell/commands/frame_channel.h"

#include <memory>
#include <string>

#include "core/ipc/event.h"
#include "core/ipc/playback_ops.h"
#include "core/playback/frame_flow.h"
#include "core/playback/preview_compositing.h"
#include "core/playback/pump_worker.h"
#include "shell/app/windows.h"
#include "shell/host/channel.h"
#include "shell/observe/dispatcher_lock.h"

namespace vc::commands {

namespace {

// The result of recording is dropped on purpose of the answer: an acknowledgement of an older
// generation or a lower count still answers null.
host::InvokeAnswer frame_ack(const CommandCall& call) {
  (void)record_frame_ack(shell::shared_state<FrameFlowState>(call.app), call.args.get<uint64_t>(0),
                         call.args.get<uint64_t>(1), FrameFlowClock::now());
  return null_answer();
}

// Shows and focuses "main", then closes the splash; a window that is not
// there is skipped, and the first failure ends it.
host::InvokeAnswer set_complete(const CommandCall& call) {
  if (auto main = call.app.window(shell::kMainWindow)) {
    if (auto shown = main->show(); !shown) return answer_of(shown);
    if (auto focused = main->focus(); !focused) return answer_of(focused);
  }
  // The splash goes last, so a failed show or focus of the main window leaves it open. On a
  // repeated call it is already gone and the step is skipped.
  if (auto splash = call.app.window(shell::kSplashscreenWindow)) {
    if (auto closed = splash->close(); !closed) return answer_of(closed);
  }
  return null_answer();
}

// The open project's frame at its position, sent on the new channel and
// announced; nothing without a project or a frame. The render runs between
// the two locked steps.
void send_standby_frame(const host::AppHandle& app, shell::FrameChannelState& channel) {
  shell::DispatcherMutex& dispatcher = shell::dispatcher_mutex(app);
  std::optional<PreviewFrameRequest> request;
  {
    // The inner scope releases the mutex before the render, so other work that needs the
    // dispatcher is not held up by it. Only the request, held by value, is carried over.
    auto held = observe::lock_dispatcher_quiet(dispatcher, "frameChannel#prepare");
    request = prepare_preview_standby(*held);
  }
  if (!request) return;
  const std::optional<PreviewFrame> frame =
      render_scrub_frame(request->render_plan, request->source, request->position,
                         request->frame_seq, std::nullopt, ScrubControl{}, request->preview);
  if (!frame) return;
  ShellEventSink sink(app, channel);
  const std::span<const uint8_t> bytes = frame->message.view();
  // send_frame takes and releases the slot's lock before the dispatcher is locked below. Holding
  // the slot across that lock would reverse the lock order. The bytes also go out ahead of their
  // announcement.
  sink.send_frame({bytes.begin(), bytes.end()});
  auto held = observe::lock_dispatcher_quiet(dispatcher, "frameChannel#commit");
  emit_channel_frame_ready(*held, frame->header.seq, frame->header, sink);
}

// Starts a generation, installs the channel, sends the open project's
// standby frame on it and nudges the pump.
host::InvokeAnswer open_frame_channel(const CommandCall& call) {
  auto& channel = shell::shared_state<shell::FrameChannelState>(call.app);
  // The counters start over before the channel is installed, so the new channel's frames count
  // towards the new generation. A poisoned slot is found only afterwards, and the generation has
  // then already grown.
  const uint64_t generation =
      reset_frame_flow(shell::shared_state<FrameFlowState>(call.app), FrameFlowClock::now());
  {
    // The slot must be free again before send_standby_frame, which locks the dispatcher and later
    // this same slot.
    auto slot = channel.channel.lock_unless_poisoned();
    if (!slot)
      return host::InvokeOutcome(std::unexpected(std::string(shell::kFrameChannelPoisoned)));
    **slot = std::make_shared<host::ChannelHandle>(call.args.get<host::ChannelHandle>(0));
  }
  send_standby_frame(call.app, channel);
  // The pump's state may not be registered yet; the opening then succeeds without a nudge.
  if (auto pump = call.app.state<PumpWorkerState>()) nudge_pump(*pump);
  // The page needs this number to acknowledge frames: frame_ack takes it as its first argument.
  return json_answer(generation);
}

}  // namespace

void ShellEventSink::emit(EngineEvent event) {
  (void)app_.emit("core://event", event_text(event));
}

void ShellEventSink::send_frame(std::vector<uint8_t> bytes) {
  // The lock is held through the send, so the slot cannot change to another channel between the
  // lookup and the send.
  auto slot = channel_.channel.lock_unless_poisoned();
  if (!slot) return;
  const std::optional<std::shared_ptr<host::ChannelHandle>>& installed = **slot;
  if (!installed || !(*installed)->send(bytes)) return;
  if (auto flow = app_.state<FrameFlowState>()) count_frame_sent(*flow);
}

std::shared_ptr<host::ChannelHandle> installed_channel(shell::FrameChannelState& slot) {
  auto held = slot.channel.lock_unless_poisoned();
  // The layers are the lock attempt, the guard and the optional in the slot: held is empty when
  // poisoned, **held is the optional, and ***held the shared pointer. Returning a copy of that
  // pointer keeps the channel alive if the slot is replaced after the unlock.
  if (!held || !**held) return nullptr;
  return ***held;
}

void pump_deliver_frame(const host::AppHandle& app, FrameMessage frame) {
  const std::shared_ptr<host::ChannelHandle> channel =
      installed_channel(shell::shared_state<shell::FrameChannelState>(app));
  // A channel replaced after the lookup still gets this frame, since the local pointer keeps it.
  if (!channel || !channel->send(frame.view())) return;
  if (auto flow = app.state<FrameFlowState>()) count_frame_sent(*flow);
}

// Each call looks the slot up again, so true here does not promise that the next send succeeds:
// the channel may be closed or replaced in between.
bool ShellFrameChannelPort::is_open() const {
  const auto channel = installed_channel(shell::shared_state<shell::FrameChannelState>(app_));
  return channel && channel->is_open();
}

bool ShellFrameChannelPort::send(std::span<const uint8_t> bytes) {
  const auto channel = installed_channel(shell::shared_state<shell::FrameChannelState>(app_));
  return channel && channel->send(bytes).has_value();
}

void ShellPumpEventPort::frame_ready(const FrameHeader& header) {
  (void)app_.emit("core://event", event_text(EngineEvent{frame_ready_of(header, header.seek_seq)}));
}

void ShellPumpEventPort::emit(std::string_view name, std::string_view payload) {
  (void)app_.emit(name, std::string(payload));
}

void abort_play(shell::DispatcherMutex& dispatcher) {
  auto held = observe::lock_dispatcher_quiet(dispatcher, "play#abort");
  clear_play_pending(*held);
  observe::release_dispatcher_lock(std::move(held));
}

void ping_op_progress(const observe::OpGuard& op) {
  observe::note_op_progress(op.id());
}

// open_frame_channel has its body on the blocking pool because it can wait for the dispatcher
// mutex and render a frame; the other two do neither.
std::vector<ShellCommand> frame_channel_commands() {
  return {
      {"frame_ack",
       {arg<uint64_t>("generation"), arg<uint64_t>("received")},
       RunMode::Task,
       &frame_ack},
      {"set_complete", {}, RunMode::Task, &set_complete},
      {"open_frame_channel",
       {arg<host::ChannelHandle>("channel")},
       RunMode::TaskPool,
       &open_frame_channel},
  };
}

}  // namespace vc::commands
