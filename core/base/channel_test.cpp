/*
 * Exercises both ends of a channel, on one thread where earlier calls already settle the outcome
 * and with a second thread where an end has to wait. In the threaded cases the channel is declared
 * before the jthread that refers to it, so the thread is joined before the channel is destroyed.
 */
#include "core/base/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace vc {
namespace {

using namespace std::chrono_literals;

TEST(Channel, KeepsOrderAndHandsOverWhatIsQueuedBeforeTheSenderCloses) {
  Channel<int> channel = make_channel<int>(std::nullopt);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(channel.sender.send(i));
  channel.sender.close();
  EXPECT_EQ(channel.receiver.recv(), 0);
  EXPECT_EQ(channel.receiver.recv(), 1);
  EXPECT_EQ(channel.receiver.recv(), 2);
  EXPECT_EQ(channel.receiver.recv(), std::nullopt);
}

TEST(Channel, ABoundedSendWaitsForRoom) {
  Channel<int> channel = make_channel<int>(1);
  ASSERT_TRUE(channel.sender.send(1));
  std::atomic<bool> second_sent = false;
  std::jthread sender([&] {
    EXPECT_TRUE(channel.sender.send(2));
    second_sent = true;
  });
  // Gives the other thread time to reach its send. The queue already holds its one value, so the
  // flag must be false even if the thread is late.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(second_sent);
  EXPECT_EQ(channel.receiver.recv(), 1);
  EXPECT_EQ(channel.receiver.recv(), 2);
  // The flag is set after send returns, which can be later than recv() delivers the 2, so the join
  // has to come before the check.
  sender.join();
  EXPECT_TRUE(second_sent);
}

TEST(Channel, ClosingTheReceiverDropsTheQueueAndFailsSends) {
  Channel<int> channel = make_channel<int>(1);
  ASSERT_TRUE(channel.sender.send(1));
  channel.receiver.close();
  // Closing emptied the queue, so this send fails because the receiver is closed, not for want of
  // room.
  EXPECT_FALSE(channel.sender.send(2));
  EXPECT_EQ(channel.receiver.recv(), std::nullopt);
}

// try_send never waits: a full queue or a closed channel drops the value, and
// room made by the receiver lets the next one in.
TEST(Channel, TrySendDropsWhenFullOrClosedAndNeverWaits) {
  Channel<int> channel = make_channel<int>(2);
  EXPECT_TRUE(channel.sender.try_send(1));
  EXPECT_TRUE(channel.sender.try_send(2));
  EXPECT_FALSE(channel.sender.try_send(3));
  EXPECT_EQ(channel.receiver.recv(), 1);
  EXPECT_TRUE(channel.sender.try_send(4));
  EXPECT_EQ(channel.receiver.recv(), 2);
  EXPECT_EQ(channel.receiver.recv(), 4);

  std::optional<Sender<int>> other = channel.sender.clone();
  ASSERT_TRUE(other);
  channel.receiver.close();
  EXPECT_FALSE(other->try_send(5));
  EXPECT_FALSE(channel.sender.try_send(6));
}

// Neither end can leave the other waiting: a waiting thread wakes when the far
// end is closed or destroyed.
TEST(Channel, AWaitingEndWakesWhenTheOtherGoes) {
  {
    Channel<int> channel = make_channel<int>(1);
    ASSERT_TRUE(channel.sender.send(1));
    // With the queue full, only the receiver's going can end this send. A thread that starts after
    // the 10 ms finds the channel closed and gets false as well.
    std::jthread sender([&] { EXPECT_FALSE(channel.sender.send(2)); });
    std::this_thread::sleep_for(10ms);
    { Receiver<int> gone = std::move(channel.receiver); }
  }
  {
    Channel<int> channel = make_channel<int>(std::nullopt);
    std::jthread receiver([&] { EXPECT_EQ(channel.receiver.recv(), std::nullopt); });
    std::this_thread::sleep_for(10ms);
    { Sender<int> gone = std::move(channel.sender); }
  }
}

TEST(Channel, CarriesMoveOnlyValues) {
  Channel<std::unique_ptr<int>> channel = make_channel<std::unique_ptr<int>>(1);
  ASSERT_TRUE(channel.sender.send(std::make_unique<int>(7)));
  std::optional<std::unique_ptr<int>> got = channel.receiver.recv();
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(**got, 7);
}

TEST(Channel, ManySendersCloseItOnlyTogether) {
  Channel<int> channel = make_channel<int>(std::nullopt);
  std::optional<Sender<int>> second = channel.sender.clone();
  ASSERT_TRUE(second);
  channel.sender.close();
  ASSERT_TRUE(second->send(2)) << "one sending end is still open";
  // A zero timeout still takes a queued value: the wait tests its condition before it gives up.
  EXPECT_EQ(channel.receiver.recv_for(0ms).value, 2);
  // The first sender's close only lowered the count from 2 to 1, so an empty queue is a timeout
  // here; the second close brings it to 0 and the status to Closed.
  EXPECT_EQ(channel.receiver.recv_for(5ms).status, RecvStatus::TimedOut);
  second->close();
  EXPECT_EQ(channel.receiver.recv_for(1s).status, RecvStatus::Closed);
  EXPECT_FALSE(channel.sender.clone()) << "a closed end has no clone";
}

}  // namespace
}  // namespace vc
