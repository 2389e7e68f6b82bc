#include "shell/commands/frame_channel.h"

#include <memory>
#include <string>

#include "core/ipc/event.h"
#include "core/playback/frame_flow.h"
#include "core/playback/pump_worker.h"
#include "shell/app/windows.h"
#include "shell/host/channel.h"

namespace vc::commands {

namespace {

// A state the shell registers before the application is built.
template <class T>
T& registered(const host::AppHandle& app) {
  std::shared_ptr<T> state = app.state<T>();
  if (!state) throw InternalError("a shared state of the shell is not registered");
  return *state;  // the registry keeps it for the application's life
}

host::InvokeAnswer frame_ack(const CommandCall& call) {
  (void)record_frame_ack(registered<FrameFlowState>(call.app), call.args.get<uint64_t>(0),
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
  if (auto splash = call.app.window(shell::kSplashscreenWindow)) {
    if (auto closed = splash->close(); !closed) return answer_of(closed);
  }
  return null_answer();
}

// Starts a generation, installs the channel, nudges the pump; the standby
// frame of the open project comes with the play and seek commands.
host::InvokeAnswer open_frame_channel(const CommandCall& call) {
  auto& channel = registered<shell::FrameChannelState>(call.app);
  const uint64_t generation =
      reset_frame_flow(registered<FrameFlowState>(call.app), FrameFlowClock::now());
  {
    auto slot = channel.channel.lock_unless_poisoned();
    if (!slot)
      return host::InvokeOutcome(std::unexpected(std::string(shell::kFrameChannelPoisoned)));
    **slot = std::make_shared<host::ChannelHandle>(call.args.get<host::ChannelHandle>(0));
  }
  if (auto pump = call.app.state<PumpWorkerState>()) nudge_pump(*pump);
  return json_answer(generation);
}

}  // namespace

void ShellEventSink::emit(EngineEvent event) {
  (void)app_.emit("core://event", event_text(event));
}

void ShellEventSink::send_frame(std::vector<uint8_t> bytes) {
  auto slot = channel_.channel.lock_unless_poisoned();
  if (!slot) return;
  const std::optional<std::shared_ptr<host::ChannelHandle>>& installed = **slot;
  if (!installed || !(*installed)->send(bytes)) return;
  if (auto flow = app_.state<FrameFlowState>()) count_frame_sent(*flow);
}

void ping_op_progress(const observe::OpGuard& op) {
  observe::note_op_progress(op.id());
}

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
