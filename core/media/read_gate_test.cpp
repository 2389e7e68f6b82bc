/*
 * Checks the gate with real threads: the order of turns, independence between files, cancellation,
 * and which volume kinds are gated. The tests share the process-wide gate, so each uses its own
 * key and leaves no ticket behind. Threads are lined up by watching the queue depth or by a latch
 * that the wait callback releases, not by sleeping for a guessed time.
 */
#include "core/media/read_gate.h"

#include <gtest/gtest.h>

#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include "core/base/temp_dir_testing.h"

namespace vc {
namespace {

using namespace std::chrono_literals;

// Short, so that a waiter runs its callback and sees its cancel flag soon.
constexpr std::chrono::nanoseconds kPoll = 20ms;

// Yields until the key's line has the depth; the line is the latch.
void wait_for_depth(const std::filesystem::path& key, size_t depth) {
  while (read_gate_queue_depth(key) != depth) std::this_thread::yield();
}

// Without a cancel flag this blocks until the turn comes, so a test must release the holder before
// it joins such a waiter.
std::optional<ReadTicket> acquire(const std::filesystem::path& key, bool low_priority = false,
                                  const CancelFlag& cancel = nullptr) {
  return acquire_read_ticket(key, low_priority, kPoll, {}, cancel);
}

TEST(ReadGate, TheFirstTicketIsGrantedAtOnceAndReleasingRemovesTheEntry) {
  const std::filesystem::path key = "/gate/first.mp4";
  {
    std::optional<ReadTicket> ticket = acquire(key);
    ASSERT_TRUE(ticket);
    EXPECT_EQ(read_gate_queue_depth(key), 1u);
    ReadTicket moved = std::move(*ticket);  // the turn moves with the ticket
    // The optional still contains the moved-from ticket; destroying that must not free the source,
    // which is why the depth stays 1.
    ticket.reset();
    EXPECT_EQ(read_gate_queue_depth(key), 1u);
  }
  EXPECT_EQ(read_gate_queue_depth(key), 0u);
}

TEST(ReadGate, NormalWaitersGoFirstInArrivalOrder) {
  const std::filesystem::path key = "/gate/order.mp4";
  std::optional<ReadTicket> holder = acquire(key);
  std::mutex order_mutex;
  std::vector<char> order;
  // The ticket is declared before the lock and so outlives it: each name is written while its
  // reader still has the turn, which makes the vector the order of turns.
  auto reader = [&](char name, bool low_priority) {
    return std::jthread([&, name, low_priority] {
      std::optional<ReadTicket> ticket = acquire(key, low_priority);
      std::lock_guard lock(order_mutex);
      order.push_back(name);
    });
  };
  // The low-priority reader queues first on purpose. Waiting for depths 2, 3 and 4 (the holder
  // plus one, two and three waiters) fixes the arrival order L, A, B before the holder lets go.
  std::jthread l = reader('L', true);
  wait_for_depth(key, 2);
  std::jthread a = reader('A', false);
  wait_for_depth(key, 3);
  std::jthread b = reader('B', false);
  wait_for_depth(key, 4);
  holder.reset();
  // Joining makes the later read of order safe without the mutex and ensures that the last ticket
  // is gone before the depth is checked.
  l.join();
  a.join();
  b.join();
  EXPECT_EQ(order, (std::vector<char>{'A', 'B', 'L'}));
  EXPECT_EQ(read_gate_queue_depth(key), 0u);
}

// Both calls run on this thread without a cancel flag, so a gate shared between files would hang
// here.
TEST(ReadGate, TwoFilesAreServedInParallel) {
  std::optional<ReadTicket> first = acquire("/gate/one.mp4");
  std::optional<ReadTicket> second = acquire("/gate/two.mp4");
  EXPECT_TRUE(first && second);
  EXPECT_EQ(read_gate_queue_depth("/gate/one.mp4"), 1u);
  EXPECT_EQ(read_gate_queue_depth("/gate/two.mp4"), 1u);
}

TEST(ReadGate, ACancelledWaiterLeavesTheLine) {
  const std::filesystem::path key = "/gate/cancel.mp4";
  std::optional<ReadTicket> holder = acquire(key);
  const CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
  std::latch waited(1);
  std::atomic<int> wait_steps{0};
  std::optional<ReadTicket> outcome;
  std::jthread waiter([&] {
    outcome = acquire_read_ticket(
        key, true, kPoll,
        [&] {
          // Further wait steps may follow before the flag is raised, and a latch must not be
          // counted below zero.
          if (wait_steps.fetch_add(1) == 0) waited.count_down();
        },
        cancel);
  });
  waited.wait();  // the callback runs while waiting
  cancel->store(true);
  waiter.join();
  EXPECT_FALSE(outcome);
  // Only the holder is left, so the cancelled number is out of the queue.
  EXPECT_EQ(read_gate_queue_depth(key), 1u);
  holder.reset();
  EXPECT_EQ(read_gate_queue_depth(key), 0u);
}

GatedVolume volume_of(VolumeKind kind, std::optional<std::string> fs = std::nullopt) {
  return GatedVolume{kind, std::move(fs)};
}

TEST(GateSourceRead, OnlySlowVolumesTakeATicket) {
  const testing::TempDir dir;
  const std::filesystem::path source = dir.write("talk.mp4", "x");
  std::vector<uint64_t> noted;
  const NoteOpProgress note = [&](uint64_t op) { noted.push_back(op); };
  for (VolumeKind kind : {VolumeKind::Local, VolumeKind::Unknown}) {
    ::testing::internal::CaptureStderr();
    GatedRead read = gate_source_read(
        7, "exportAudio", source, false, nullptr,
        [&](uint64_t, const std::filesystem::path&) { return volume_of(kind); }, note);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(read.ticket);
    EXPECT_FALSE(read.cancelled);
  }
  // Each read is destroyed at the end of its pass and frees the source; otherwise the next kind
  // would wait for it without end.
  for (VolumeKind kind : {VolumeKind::External, VolumeKind::Network, VolumeKind::Cloud}) {
    // The extra dot component disappears in the canonical form, so this spelling must give the
    // same key as source.
    GatedRead read = gate_source_read(
        7, "exportAudio", dir / "." / "talk.mp4", false, nullptr,
        [&](uint64_t, const std::filesystem::path&) { return volume_of(kind); }, note);
    ASSERT_TRUE(read.ticket);
    EXPECT_EQ(read.ticket->key(), source);  // the canonical path
  }
}

TEST(GateSourceRead, AWaiterSaysWhatItWaitsForAndCanBeCancelled) {
  const std::filesystem::path source = "/gate/not/there.mp4";  // no canonical form
  // Takes the key that gate_source_read falls back to, so the waiter finds a depth of 1 and prints
  // its message.
  std::optional<ReadTicket> holder = acquire(source);
  const CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
  std::latch noted_once(1);
  ::testing::internal::CaptureStderr();
  std::jthread waiter([&] {
    GatedRead read = gate_source_read(
        9, "getWaveformPeaks", source, true, cancel,
        [](uint64_t, const std::filesystem::path&) {
          return volume_of(VolumeKind::Network, "smb2");
        },
        [&](uint64_t op) {
          EXPECT_EQ(op, 9u);
          // The flag is read right after this callback returns, so one wait step ends the wait and
          // the latch is counted down once.
          cancel->store(true);
          noted_once.count_down();
        });
    EXPECT_TRUE(read.cancelled);
    EXPECT_FALSE(read.ticket);
  });
  noted_once.wait();
  // The reader must have finished before the captured output is collected and the holder is
  // destroyed.
  waiter.join();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[read-gate] getWaveformPeaks, waiting for its turn to read a source on a network "
            "volume (smb2)\n");
}

}  // namespace
}  // namespace vc
