// The page's side of preview frames and its readiness: the frame channel
// slot, the frame counters, the event sink the dispatcher writes through,
// and the commands that open the channel, acknowledge frames and report the
// page ready.
//
// Lock order: the dispatcher mutex first, then FrameChannelState, never the
// reverse; send_frame takes only FrameChannelState.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ipc/event_sink.h"
#include "shell/app/shared_states.h"
#include "shell/commands/command_table.h"
#include "shell/host/app.h"
#include "shell/observe/inflight.h"

namespace vc::commands {

// What the dispatcher gets with each request: events go to every page as
// "core://event", frames over the current frame channel. No channel, a
// poisoned channel slot or a failed send drops the frame uncounted; a failed
// emit is dropped.
class ShellEventSink final : public EventSink {
 public:
  ShellEventSink(const host::AppHandle& app, shell::FrameChannelState& channel)
      : app_(app), channel_(channel) {}
  void emit(EngineEvent event) override;
  void send_frame(std::vector<uint8_t> bytes) override;

 private:
  const host::AppHandle& app_;
  shell::FrameChannelState& channel_;
};

// A long job's progress step: the hang watchdog sees the operation move.
void ping_op_progress(const observe::OpGuard& op);

// frame_ack, set_complete and open_frame_channel.
std::vector<ShellCommand> frame_channel_commands();

}  // namespace vc::commands
