#include "core/playback/pump_sink.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace vc {
namespace {

using std::chrono::milliseconds;

// The clock's zero point; the tests give times as offsets from it.
const FrameFlowClock::time_point kFlowStart{};

// Keeps a copy of each message it accepts, because the span it is given does not own the bytes.
class FakeChannel : public FrameChannelPort {
 public:
  bool is_open() const override { return open; }
  // Does not look at `open`: a sink that sent on a closed channel would leave bytes in `sent`,
  // where a test can see them.
  bool send(std::span<const uint8_t> bytes) override {
    if (!accepts) return false;
    sent.emplace_back(bytes.begin(), bytes.end());
    return true;
  }
  bool open = true;
  bool accepts = true;
  std::vector<std::vector<uint8_t>> sent;
};

class FakeEvents : public PumpEventPort {
 public:
  void frame_ready(const FrameHeader& header) override { frames.push_back(header); }
  void emit(std::string_view name, std::string_view payload) override {
    raw.emplace_back(std::string(name) + " " + std::string(payload));
  }
  std::vector<FrameHeader> frames;
  std::vector<std::string> raw;
};

// The sink's log, read back as text.
class LogCapture {
 public:
  LogCapture() : file_(std::tmpfile()) {}
  ~LogCapture() { std::fclose(file_); }
  std::FILE* file() { return file_; }
  std::string take() {
    std::string text;
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(file_);
    file_ = std::tmpfile();
    return text;
  }

 private:
  std::FILE* file_;
};

struct Fixture {
  Fixture() {
    // Built directly and not by new_pump_sink, so the environment cannot switch the harness on
    // under a test.
    sink = PumpSink{.flow = new_frame_flow(kFlowStart),
                    .channel = channel,
                    .events = events,
                    .log = log.file()};
    // Acknowledgements must name the generation they belong to, so the one started here is kept
    // for record_frame_ack.
    generation = reset_frame_flow(*sink.flow, kFlowStart);
  }
  // Sends a 1 by 1 frame with 4 bytes of pixels; the message and the announced header carry the
  // same sequence number.
  void send(uint64_t seq) {
    emit_pump_frame(sink, PumpFrame{.message = serialize_frame_message(
                                        FrameHeader{.seq = seq, .width = 1, .height = 1},
                                        std::vector<uint8_t>(4)),
                                    .header = FrameHeader{.seq = seq, .width = 1, .height = 1}});
  }
  std::shared_ptr<FakeChannel> channel = std::make_shared<FakeChannel>();
  std::shared_ptr<FakeEvents> events = std::make_shared<FakeEvents>();
  LogCapture log;
  PumpSink sink;
  uint64_t generation = 0;
};

constexpr std::string_view kStallLine =
    "[canvas_play] no frame acks for 500 ms with 2 in flight; sending without backpressure "
    "until acks resume\n";

// Two sends use up the allowance, so the tick at 499 ms waits and the one at 500 ms gives up
// waiting and logs the stall. The `acked` value works as a count: after three sends, 1 leaves two
// in flight and 2 leaves one. The last tick stalls at once, since the second frame joins at 1462
// ms, 502 ms after the last acknowledgement, and it logs again because acknowledgements had
// resumed in between.
TEST(PumpSink, HoldsBackAtTwoThenSendsFreelyOnceAcksStall) {
  enum class Step { Tick, Send, Ack };
  struct Case {
    int at_ms;
    Step step;
    uint64_t acked;  // for Ack
    bool ready;      // for Tick
    std::string_view log;
  };
  const Case cases[] = {
      {0, Step::Send, 0, false, ""},    {0, Step::Send, 0, false, ""},
      {499, Step::Tick, 0, false, ""},  {500, Step::Tick, 0, true, kStallLine},
      {501, Step::Send, 0, false, ""},  {600, Step::Tick, 0, true, ""},
      {900, Step::Tick, 0, true, ""},   {950, Step::Ack, 1, false, ""},
      {951, Step::Tick, 0, false, ""},  // 2 in flight, acks flow again
      {960, Step::Ack, 2, false, ""},   {961, Step::Tick, 0, true, ""},
      {1461, Step::Tick, 0, true, ""},  // a single frame in flight is no stall
      {1462, Step::Send, 0, false, ""}, {1462, Step::Tick, 0, true, std::string_view(kStallLine)},
  };
  Fixture f;
  uint64_t seq = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at_ms);
    const auto now = kFlowStart + milliseconds(c.at_ms);
    switch (c.step) {
      case Step::Tick:
        EXPECT_EQ(pump_sink_ready(f.sink, now), c.ready);
        break;
      case Step::Send:
        f.send(seq++);
        break;
      case Step::Ack:
        ASSERT_TRUE(record_frame_ack(*f.sink.flow, f.generation, c.acked, now));
        break;
    }
    EXPECT_EQ(f.log.take(), c.log);
  }
}

// Frame 4 meets a closed channel and frame 5 a send that fails. Both are announced and neither is
// counted in frames_sent.
TEST(PumpSink, WithoutAChannelTheFrameIsDroppedButAnnounced) {
  Fixture f;
  f.channel->open = false;
  EXPECT_TRUE(pump_sink_ready(f.sink, kFlowStart));
  f.send(4);
  f.channel->open = true;
  f.channel->accepts = false;
  f.send(5);
  EXPECT_TRUE(f.channel->sent.empty());
  EXPECT_EQ(f.sink.flow->frames_sent.load(), 0u);
  ASSERT_EQ(f.events->frames.size(), 2u);
  EXPECT_EQ(f.events->frames[1].seq, 5u);
  EXPECT_TRUE(f.events->raw.empty());
}

// The header goes in with seek sequence 8 and must come out of the event without it, while the
// bytes sent stay those of the message.
TEST(PumpSink, SentFrameIsCountedAndAnnouncedWithoutSeekSequence) {
  Fixture f;
  FrameHeader header{.seq = 3, .width = 1, .height = 1, .seek_seq = 8};
  PumpFrame frame{.message = serialize_frame_message(header, std::vector<uint8_t>(4)),
                  .header = header,
                  .render_ms = 4.5,
                  .target_fps = 30};
  f.sink.harness = true;
  emit_pump_frame(f.sink, frame);
  ASSERT_EQ(f.channel->sent.size(), 1u);
  EXPECT_EQ(f.channel->sent[0],
            std::vector<uint8_t>(frame.message.view().begin(), frame.message.view().end()));
  EXPECT_EQ(f.sink.flow->frames_sent.load(), 1u);
  ASSERT_EQ(f.events->frames.size(), 1u);
  EXPECT_EQ(f.events->frames[0].seek_seq, std::nullopt);
  ASSERT_EQ(f.events->raw.size(), 1u);
  // The value of "produced" is left unchecked; only the text before and after it is compared.
  EXPECT_TRUE(f.events->raw[0].starts_with(R"(harness://frame {"seq":3,"produced":)"));
  EXPECT_TRUE(f.events->raw[0].ends_with(
      R"(,"decodeMs":4.5,"outputPtsNum":0,"outputPtsDen":1,"targetFps":30.0})"));
}

// The match is exact, so other capitals or a trailing space leave the harness off; nullptr is an
// unset variable.
TEST(PumpSink, HarnessOnlyForOneOrTrue) {
  const std::pair<const char*, bool> cases[] = {{"1", true},     {"true", true}, {nullptr, false},
                                                {"TRUE", false}, {"yes", false}, {"1 ", false},
                                                {"", false},     {"0", false}};
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(frame_harness_enabled(value), expected) << (value ? value : "(unset)");
  }
}

}  // namespace
}  // namespace vc
