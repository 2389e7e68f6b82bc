/*
 * Checks channels through the process-wide registry, playing both sides: a ChannelHandle sends,
 * and the receive helper takes messages as the page would. The cases cover the queue bounds,
 * closing from either side, page ownership and the refusal texts of command_arg. As the registry
 * outlives a test, each test that opens a channel draws a fresh id and closes its page, which
 * makes the registry forget the channel.
 */
#include "shell/host/channel.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <future>
#include <thread>

#include "shell/host/commands.h"

namespace vc::host {
namespace {

// Counts up and pads to the 32 lower-case hex digits that is_channel_id asks for: the first id is
// 26 zeros followed by 100001.
std::string fresh_id() {
  static int next = 1 << 20;
  return fmt::format("{:032x}", ++next);
}

// The page's side: the next message, or none once the channel has closed.
std::optional<std::vector<uint8_t>> receive(const std::string& id, PageKey page) {
  std::promise<std::optional<std::vector<uint8_t>>> next;
  auto got = next.get_future();
  EXPECT_TRUE(ChannelRegistry::instance().receive(
      id, page, [&](std::optional<std::vector<uint8_t>> message) { next.set_value(message); }));
  // Blocks until the receiver has run, which keeps the promise it captured by reference alive.
  return got.get();
}

TEST(Channel, ASendWaitsForRoomAndStallsWhenThePageTakesNothing) {
  const std::string id = fresh_id();
  const ChannelHandle channel = ChannelRegistry::instance().hold(id);
  const std::vector<uint8_t> small(16, 1);
  for (size_t n = 0; n < kChannelQueueMessages; ++n) ASSERT_TRUE(channel.send(small));
  // The ninth send finds 8 messages queued and waits out the whole limit, so this test takes about
  // two seconds.
  EXPECT_EQ(channel.send(small).error(), "channel stalled: nothing delivered for 2 s");
  // Taking one makes room for one.
  const PageKey page = next_page_key();
  // This first receive also binds the channel to page, so that close_page finds it below.
  EXPECT_EQ(receive(id, page), small);
  EXPECT_TRUE(channel.send(small));
  ChannelRegistry::instance().close_page(page);
}

TEST(Channel, OneMessageLargerThanTheBoundGoesAlone) {
  const std::string id = fresh_id();
  const ChannelHandle channel = ChannelRegistry::instance().hold(id);
  // One byte over the bound, accepted only because the queue is empty.
  const std::vector<uint8_t> large(kChannelQueueBytes + 1, 2);
  ASSERT_TRUE(channel.send(large));
  const PageKey page = next_page_key();
  EXPECT_EQ(receive(id, page)->size(), large.size());
  ChannelRegistry::instance().close_page(page);
}

TEST(Channel, AWaitingSendEndsWhenThePageGoes) {
  const std::string id = fresh_id();
  const PageKey page = next_page_key();
  // Bound by hand, as no receive claims the channel before close_page. The doubled braces are
  // fmt's escapes for single ones.
  ChannelRegistry::instance().bind_named(*parse_value(fmt::format(R"({{"c":{{"__vc_channel":"{}"}}}})", id)), page);
  const ChannelHandle channel = ChannelRegistry::instance().hold(id);
  const std::vector<uint8_t> small(16, 3);
  for (size_t n = 0; n < kChannelQueueMessages; ++n) ASSERT_TRUE(channel.send(small));
  // The result does not depend on which thread is faster: a waiting send is woken by the close,
  // and a late one finds the channel closed.
  auto waiting = std::async(std::launch::async, [&] { return channel.send(small); });
  ChannelRegistry::instance().close_page(page);
  EXPECT_EQ(waiting.get().error(), "channel closed");
  EXPECT_FALSE(channel.is_open());
  EXPECT_EQ(channel.send(small).error(), "channel closed");
}

TEST(Channel, TheLastHolderClosesItAfterWhatItSent) {
  const std::string id = fresh_id();
  const PageKey page = next_page_key();
  {
    const ChannelHandle channel = ChannelRegistry::instance().hold(id);
    // Both handles share one holder, so the channel closes only when the block ends and both are
    // gone.
    const ChannelHandle copy = channel;
    ASSERT_TRUE(copy.send(std::vector<uint8_t>{9}));
  }
  EXPECT_EQ(receive(id, page), std::vector<uint8_t>{9});
  EXPECT_EQ(receive(id, page), std::nullopt);
  // A later holder finds it closed.
  EXPECT_EQ(ChannelRegistry::instance().hold(id).send(std::vector<uint8_t>{1}).error(),
            "channel closed");
  ChannelRegistry::instance().close_page(page);
}

TEST(Channel, OnlyItsOwnPageReceives) {
  const std::string id = fresh_id();
  const PageKey owner = next_page_key();
  const ChannelHandle channel = ChannelRegistry::instance().hold(id);
  ASSERT_TRUE(channel.send(std::vector<uint8_t>{4}));
  EXPECT_EQ(receive(id, owner), std::vector<uint8_t>{4});
  // The receive above made owner the channel's page, so another key is turned away.
  EXPECT_FALSE(ChannelRegistry::instance().receive(id, next_page_key(), [](auto) {}));
  ChannelRegistry::instance().close_page(owner);
}

TEST(Channel, ArgumentsThatAreNoChannelAreRefused) {
  const struct {
    const char* args;
    const char* refusal;
  } rows[] = {
      {R"({"c":7})", "invalid args `c` for command `take`: invalid type: integer `7`, expected a channel"},
      {R"({"c":{"__vc_channel":"short"}})",
       "invalid args `c` for command `take`: invalid type: map, expected a channel"},
      {R"({})", "invalid args `c` for command `take`: command take missing required key c"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(command_arg<ChannelHandle>(*parse_value(row.args), "take", "c").error(), row.refusal)
        << row.args;
  }
  // This payload is recognised by its address, not by its null value.
  EXPECT_EQ(command_arg<ChannelHandle>(bytes_payload_args(), "take", "c").error(),
            "invalid args `c` for command `take`: command take expected a value for key c but the "
            "IPC call used a bytes payload");
}

}  // namespace
}  // namespace vc::host
