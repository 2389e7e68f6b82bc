// Where the canvas pump delivers the frames of one play: it asks once per tick
// whether it may render (at most two frames in flight while the web view
// acknowledges; freely, said once, when acknowledgements stall), then hands
// over each rendered frame, which is sent on the frame channel and announced
// by a "frameReady" event whether or not the send succeeded.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string_view>

#include "core/playback/frame_flow.h"
#include "core/playback/frame_message.h"

namespace vc {

// The frames in flight allowed while acknowledgements flow.
inline constexpr uint64_t kPumpFramesInFlight = 2;

// The frame channel the front-end opened, as the shell holds it.
class FrameChannelPort {
 public:
  virtual ~FrameChannelPort() = default;
  [[nodiscard]] virtual bool is_open() const = 0;
  // True when the bytes were sent; false without a channel or on failure.
  [[nodiscard]] virtual bool send(std::span<const uint8_t> bytes) = 0;
};

// The shell's event emission; failures are the shell's to ignore.
class PumpEventPort {
 public:
  virtual ~PumpEventPort() = default;
  // "core://event" with the engine event "frameReady" of this header.
  virtual void frame_ready(const FrameHeader& header) = 0;
  // A raw event with a JSON payload ("harness://frame").
  virtual void emit(std::string_view name, std::string_view payload) = 0;
};

struct PumpFrame {
  FrameMessage message = {};
  FrameHeader header = {};
  double render_ms = 0;
  double target_fps = 0;
};

struct PumpSink {
  std::shared_ptr<FrameFlowState> flow = nullptr;
  std::shared_ptr<FrameChannelPort> channel = nullptr;
  std::shared_ptr<PumpEventPort> events = nullptr;
  bool harness = false;  // also emit "harness://frame" per frame
  bool stall_warned = false;
  std::FILE* log = stderr;
};

// VELLUMCAST_FRAME_HARNESS turns the harness on when it is exactly "1" or "true".
inline constexpr const char* kFrameHarnessVariable = "VELLUMCAST_FRAME_HARNESS";
[[nodiscard]] bool frame_harness_enabled(const char* value);

// A sink for one play, the harness flag read from the environment now.
[[nodiscard]] PumpSink new_pump_sink(std::shared_ptr<FrameFlowState> flow,
                                     std::shared_ptr<FrameChannelPort> channel,
                                     std::shared_ptr<PumpEventPort> events);

[[nodiscard]] bool pump_sink_ready(PumpSink& sink, FrameFlowClock::time_point now);
void emit_pump_frame(PumpSink& sink, const PumpFrame& frame);

}  // namespace vc
