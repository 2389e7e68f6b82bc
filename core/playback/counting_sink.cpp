/*
 * Builds a pump sink whose channel stays open and acknowledges each frame inside the send itself.
 * The channel and the sink are given the same flow state, so no outside view is needed to keep
 * frames moving.
 */
#include "core/playback/counting_sink.h"

#include <string_view>

namespace vc {
namespace {

class CountingChannel : public FrameChannelPort {
 public:
  explicit CountingChannel(std::shared_ptr<FrameFlowState> flow) : flow_(std::move(flow)) {}
  bool is_open() const override { return true; }
  bool send(std::span<const uint8_t>) override {
    // fetch_add returns the count before this frame, so the first send acknowledges 1.
    const uint64_t received = sent->fetch_add(1) + 1;
    (void)record_frame_ack(*flow_, flow_->generation.load(), received, FrameFlowClock::now());
    return true;
  }
  std::shared_ptr<std::atomic<uint64_t>> sent = std::make_shared<std::atomic<uint64_t>>(0);

 private:
  std::shared_ptr<FrameFlowState> flow_;
};

class SilentEvents : public PumpEventPort {
 public:
  void frame_ready(const FrameHeader&) override {}
  void emit(std::string_view, std::string_view) override {}
};

}  // namespace

CountingSink counting_pump_sink() {
  auto flow = new_frame_flow(FrameFlowClock::now());
  auto channel = std::make_shared<CountingChannel>(flow);
  // Taken before the channel is moved away below.
  auto sent = channel->sent;
  return {new_pump_sink(std::move(flow), std::move(channel), std::make_shared<SilentEvents>()),
          std::move(sent)};
}

}  // namespace vc
