// The page's side of preview frames and its readiness: the frame channel
// slot, the frame counters, the event sink the dispatcher writes through,
// and the commands that open the channel, acknowledge frames and report the
// page ready.
//
// Lock order: the dispatcher mutex first, then FrameChannelState, never the
// reverse; send_frame takes only FrameChannelState.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/ipc/event_sink.h"
#include "core/playback/frame_message.h"
#include "core/playback/pump_sink.h"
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

// The installed channel, taken under the slot's lock and held after it is
// released; none without one or when the slot is poisoned.
std::shared_ptr<host::ChannelHandle> installed_channel(shell::FrameChannelState& slot);

// The pump worker's delivery of a standby frame: unlike send_frame, the bytes
// go out after the slot's lock is released, and are not copied. A sent frame
// is counted; no channel or a failed send drops it.
void pump_deliver_frame(const host::AppHandle& app, FrameMessage frame);

// The frame channel as the pump of a play sees it; the pump counts what it sends.
class ShellFrameChannelPort final : public FrameChannelPort {
 public:
  explicit ShellFrameChannelPort(host::AppHandle app) : app_(std::move(app)) {}
  [[nodiscard]] bool is_open() const override;
  [[nodiscard]] bool send(std::span<const uint8_t> bytes) override;

 private:
  host::AppHandle app_;
};

// The pump's events: frameReady on "core://event", the harness's own by name.
// A failed emit is dropped.
class ShellPumpEventPort final : public PumpEventPort {
 public:
  explicit ShellPumpEventPort(host::AppHandle app) : app_(std::move(app)) {}
  void frame_ready(const FrameHeader& header) override;
  void emit(std::string_view name, std::string_view payload) override;

 private:
  host::AppHandle app_;
};

// A play that failed between its prepare and commit ("play#abort"): no longer
// pending. Throws InternalError("dispatcher mutex poisoned") on a poisoned mutex.
void abort_play(shell::DispatcherMutex& dispatcher);

// A long job's progress step: the hang watchdog sees the operation move.
void ping_op_progress(const observe::OpGuard& op);

// frame_ack, set_complete and open_frame_channel.
std::vector<ShellCommand> frame_channel_commands();

}  // namespace vc::commands
