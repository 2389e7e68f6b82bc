/*
 * Drives the frame channel commands through the fake host and checks the counters and slot they
 * share with the frame senders. The tests call the sink and pump_deliver_frame directly, since no
 * project is open and an opening therefore sends no standby frame of its own. Closing a channel in
 * the registry or poisoning the slot produces the failures, after which the sent count must stay
 * as it was.
 */
#include "shell/commands/frame_channel.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "core/ipc/event.h"
#include "core/playback/frame_flow.h"
#include "core/playback/pump_worker.h"
#include "shell/app/windows.h"
#include "shell/commands/commands_testing.h"

namespace vc::commands {
namespace {

// Doubled braces are literal ones in a format string. For an id of 7 the result is
// {"channel":{"__vc_channel":"7"}}.
std::string channel_args(std::string_view id) {
  return fmt::format(R"({{"channel":{{"__vc_channel":"{}"}}}})", id);
}

struct FrameFixture : ShellFixture {
  // These references are the very objects the commands use, so the tests can read the counters
  // without another command. They are taken from the app, which the base fixture has already
  // configured by the time these members are set up.
  FrameFlowState& flow = *app.state<FrameFlowState>();
  shell::FrameChannelState& slot = *app.state<shell::FrameChannelState>();
  ShellEventSink sink{app, slot};

  host::InvokeAnswer open(std::string_view id) {
    return invoke("open_frame_channel", channel_args(id));
  }
  host::InvokeAnswer ack(uint64_t generation, uint64_t received) {
    return invoke("frame_ack",
                  fmt::format(R"({{"generation":{},"received":{}}})", generation, received));
  }
};

TEST(FrameChannel, EachOpeningStartsAGenerationAndOnlyItsAcknowledgementsCount) {
  FrameFixture f;
  EXPECT_EQ(f.open("10000000000000000000000000000001"), resolved("1"));
  f.sink.send_frame({1, 2, 3});
  f.sink.send_frame({4});
  // Exactly the two sends above are counted, which also shows that the opening sent nothing
  // itself.
  EXPECT_EQ(f.flow.frames_sent.load(), 2u);
  EXPECT_EQ(f.ack(1, 2), resolved("null"));
  EXPECT_EQ(f.flow.frames_acked.load(), 2u);
  EXPECT_EQ(f.ack(1, 1), resolved("null"));  // a lower count changes nothing
  EXPECT_EQ(f.flow.frames_acked.load(), 2u);

  // A second opening resets both counters, sent and acknowledged, from 2 to 0. The late
  // acknowledgement of generation 1 would otherwise show up as 5.
  EXPECT_EQ(f.open("10000000000000000000000000000002"), resolved("2"));
  EXPECT_EQ(f.ack(1, 5), resolved("null"));  // the previous generation's
  EXPECT_EQ(f.flow.frames_acked.load(), 0u);
  EXPECT_EQ(f.flow.frames_sent.load(), 0u);
  // A negative generation is refused before anything is acknowledged.
  EXPECT_EQ(f.invoke("frame_ack", R"({"generation":-2,"received":9})"),
            rejected("invalid args `generation` for command `frame_ack`: invalid value: integer "
                     "`-2`, expected u64"));
  EXPECT_EQ(f.flow.frames_acked.load(), 0u);
}

TEST(FrameChannel, FramesGoToTheNewestChannelAndAreCountedOnlyWhenSent) {
  FrameFixture f;
  f.sink.send_frame({1});  // no channel yet
  EXPECT_EQ(f.flow.frames_sent.load(), 0u);

  const std::string id = "20000000000000000000000000000001";
  ASSERT_EQ(f.open(id), resolved("1"));
  f.sink.send_frame({7, 8});
  EXPECT_EQ(f.host->receive(id), (std::vector<uint8_t>{7, 8}));
  EXPECT_EQ(f.flow.frames_sent.load(), 1u);

  // The slot still holds the handle after this, so the next send reaches a closed channel rather
  // than an empty slot, and the count stays at 1.
  host::ChannelRegistry::instance().close_channel(id);  // the page let go: sends fail
  f.sink.send_frame({9});
  EXPECT_EQ(f.flow.frames_sent.load(), 1u);
}

TEST(FrameChannel, APoisonedSlotRefusesTheOpeningAfterTheGenerationGrew) {
  FrameFixture f;
  ASSERT_EQ(f.open("30000000000000000000000000000001"), resolved("1"));
  try {
    // The exception leaves the block while the guard is alive, and that unwinding poisons the slot
    // for later lockers.
    auto held = f.slot.channel.lock();
    throw std::runtime_error("a task failed while holding the slot");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(f.open("30000000000000000000000000000002"),
            rejected("poisoned lock: another task failed inside"));
  // The generation is raised before the slot is locked, so the refused opening still moves it from
  // 1 to 2.
  EXPECT_EQ(f.flow.generation.load(), 2u);
  f.sink.send_frame({1});  // dropped, not counted
  EXPECT_EQ(f.flow.frames_sent.load(), 0u);
}

TEST(FrameChannel, OpeningNudgesThePumpOnceItIsRegistered) {
  FrameFixture f;
  auto jobs = make_channel<PumpJob>(std::nullopt);
  auto pump = std::make_shared<PumpWorkerState>(PumpWorkerState{std::move(jobs.sender)});
  // Must come before the opening, which looks the pump up once and skips the nudge when none is
  // registered.
  f.app.manage(pump);
  ASSERT_EQ(f.open("40000000000000000000000000000001"), resolved("1"));
  // This is the pump's own generation, a separate counter from the one in FrameFlowState that the
  // opening answers with.
  EXPECT_EQ(pump->generation->load(), 1u);
  // A wait of zero is enough because the nudge happens before the opening gives its answer, so the
  // job is already queued.
  EXPECT_EQ(jobs.receiver.recv_for(std::chrono::seconds(0)).status, RecvStatus::Received);
}

// Copies the bytes into an array the message owns, with the size set separately because the array
// does not know its length. The source vector may go away afterwards.
FrameMessage message_of(std::vector<uint8_t> bytes) {
  FrameMessage message;
  message.bytes.reset(new uint8_t[bytes.size()]);
  std::copy(bytes.begin(), bytes.end(), message.bytes.get());
  message.size = bytes.size();
  return message;
}

// Follows the sink's test through the pump's path: no channel, an open one and a closed one. Only
// the middle frame is counted, so the count goes 0, 1, 1.
TEST(PumpDeliverFrame, SendsOnTheInstalledChannelAndCountsOnlyWhatWasSent) {
  FrameFixture f;
  pump_deliver_frame(f.app, message_of({1}));  // no channel yet
  EXPECT_EQ(f.flow.frames_sent.load(), 0u);
  const std::string id = "50000000000000000000000000000001";
  ASSERT_EQ(f.open(id), resolved("1"));
  pump_deliver_frame(f.app, message_of({5, 6}));
  EXPECT_EQ(f.flow.frames_sent.load(), 1u);
  EXPECT_EQ(f.host->receive(id), (std::vector<uint8_t>{5, 6}));
  host::ChannelRegistry::instance().close_channel(id);
  pump_deliver_frame(f.app, message_of({7}));
  EXPECT_EQ(f.flow.frames_sent.load(), 1u);
}

TEST(ShellEventSink, EmitsEachEventAsCoreEvent) {
  FrameFixture f;
  const EngineEvent event = events::ImportProgress{0.5f};
  f.sink.emit(event);
  // One event in total, so neither setting up the fixture nor the sink adds another.
  ASSERT_EQ(f.host->events().size(), 1u);
  EXPECT_EQ(f.host->events()[0], (host::RecordedEvent{"core://event", event_text(event)}));
}

TEST(SetComplete, ShowsAndFocusesMainThenClosesTheSplashAndStillAnswersWhenItIsGone) {
  FrameFixture f;
  // The windows come from the shell's own definitions, so the names that set_complete looks for
  // are the real ones.
  for (const host::WindowDefinition& window : shell::app_windows())
    ASSERT_TRUE(f.app.create_window(window));
  EXPECT_EQ(f.invoke("set_complete"), resolved("null"));
  auto windows = f.host->windows();
  // One window left means the splash was closed, not just hidden; main must then be visible and
  // focused.
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_TRUE(windows.at("main").visible);
  EXPECT_TRUE(windows.at("main").focused);
  // With the splash gone, the second call shows and focuses main again and still answers null.
  EXPECT_EQ(f.invoke("set_complete"), resolved("null"));
}

}  // namespace
}  // namespace vc::commands
