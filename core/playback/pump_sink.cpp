/*
 * Decides when the playback pump may send a frame, and delivers it as channel bytes plus an event.
 * The pump asks pump_sink_ready first and then hands the frame to emit_pump_frame; both work on
 * the sink's shared flow state, which counts sent frames against acks.
 */
#include "core/playback/pump_sink.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "core/json/codec.h"

namespace vc {
namespace {

struct HarnessFrame {
  uint64_t seq = 0;
  double produced = 0;  // wall-clock ms since the Unix epoch
  double decode_ms = 0;
  int64_t output_pts_num = 0;
  int64_t output_pts_den = 1;
  double target_fps = 0;
};

template <class = void>
constexpr auto json_record(RecordTag<HarnessFrame>) {
  using H = HarnessFrame;
  // The strings are the JSON keys listeners read; renaming a member leaves them alone.
  return record<H>("HarnessFrame", field("seq", &H::seq), field("produced", &H::produced),
                   field("decodeMs", &H::decode_ms), field("outputPtsNum", &H::output_pts_num),
                   field("outputPtsDen", &H::output_pts_den), field("targetFps", &H::target_fps));
}

double epoch_ms_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const double ms = std::chrono::duration<double, std::milli>(since).count();
  // A system clock set before 1970 gives 0 instead of a negative time.
  return ms > 0 ? ms : 0;
}

}  // namespace

// Matches exactly, so "TRUE" or "yes" leaves it off, as does an unset variable, which getenv
// returns as null.
bool frame_harness_enabled(const char* value) {
  if (value == nullptr) return false;
  const std::string_view text(value);
  return text == "1" || text == "true";
}

PumpSink new_pump_sink(std::shared_ptr<FrameFlowState> flow,
                       std::shared_ptr<FrameChannelPort> channel,
                       std::shared_ptr<PumpEventPort> events) {
  // The environment is read once here; later changes do not reach this sink.
  return PumpSink{.flow = std::move(flow),
                  .channel = std::move(channel),
                  .events = std::move(events),
                  .harness = frame_harness_enabled(std::getenv(kFrameHarnessVariable))};
}

bool pump_sink_ready(PumpSink& sink, FrameFlowClock::time_point now) {
  // Without a channel the pump still renders; the sink drops the bytes.
  if (!sink.channel->is_open()) return true;
  const uint64_t in_flight = frames_in_flight(*sink.flow);
  if (in_flight > 1 && frame_acks_stalled(*sink.flow, now)) {
    // Warns once per stall. Leaving the stall clears the flag below, so a later one is reported
    // again.
    if (!sink.stall_warned) {
      std::fprintf(sink.log,
                   "[canvas_play] no frame acks for 500 ms with %llu in flight; sending without "
                   "backpressure until acks resume\n",
                   static_cast<unsigned long long>(in_flight));
      sink.stall_warned = true;
    }
    return true;
  }
  sink.stall_warned = false;
  return may_send_frame_at(*sink.flow, kPumpFramesInFlight, now);
}

void emit_pump_frame(PumpSink& sink, const PumpFrame& frame) {
  // Taken before sending, so the time spent in send is not included.
  const double produced = sink.harness ? epoch_ms_now() : 0;
  // Counts successful sends alone; a dropped frame would get no ack and stay in flight.
  if (sink.channel->is_open() && sink.channel->send(frame.message.view())) {
    count_frame_sent(*sink.flow);
  }
  FrameHeader announced = frame.header;
  // Cleared on the event's copy; the message has already gone out unchanged.
  announced.seek_seq.reset();
  sink.events->frame_ready(announced);
  if (sink.harness) {
    const HarnessFrame harness{.seq = frame.header.seq,
                               .produced = produced,
                               .decode_ms = frame.render_ms,
                               .output_pts_num = frame.header.output_pts_num,
                               .output_pts_den = frame.header.output_pts_den,
                               .target_fps = frame.target_fps};
    sink.events->emit("harness://frame", to_json_text(harness));
  }
}

}  // namespace vc
