/*
 * Serialises reads per source path through one process-wide gate: a mutex, a condition variable
 * and a map from path to a line of ticket numbers. gate_source_read classifies the volume, derives
 * the key and asks acquire_read_ticket for a turn; that call queues a number and sleeps until the
 * number is first and nobody holds the source. The ReadTicket it returns is the turn itself, and
 * its destructor frees the source and wakes the waiters. A map entry lives only while someone
 * holds or waits.
 */
#include "core/media/read_gate.h"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>

#include "core/base/poison_mutex.h"

namespace vc {

namespace {

struct SourceReadQueue {
  std::optional<uint64_t> holder;
  std::deque<uint64_t> waiting;
  std::deque<uint64_t> low_priority_waiting;

  // With 5 in waiting and 3 in low_priority_waiting, 5 goes first although 3 came earlier.
  std::optional<uint64_t> next_in_line() const {
    if (!waiting.empty()) return waiting.front();
    if (!low_priority_waiting.empty()) return low_priority_waiting.front();
    return std::nullopt;
  }
  // Tries both queues, so the caller need not know which one the number is in; a number that is
  // absent changes nothing.
  void leave_read_queues(uint64_t ticket) {
    std::erase(waiting, ticket);
    std::erase(low_priority_waiting, ticket);
  }
  bool unused() const { return !holder && waiting.empty() && low_priority_waiting.empty(); }
};

// A plain mutex: a holder that fails leaves the queues consistent, since
// every change under the lock is a single step, so the gate keeps serving.
struct ReadGate {
  std::mutex mutex;
  std::map<std::filesystem::path, SourceReadQueue> queues;
  // One counter serves all sources, so a number is not shared by two readers even across files.
  uint64_t next_ticket = 0;
  std::condition_variable turn_changed;
};

ReadGate& read_gate() {
  static ReadGate gate;
  return gate;
}

SourceReadQueue& queue_of(ReadGate& gate, const std::filesystem::path& key, const char* broken) {
  const auto found = gate.queues.find(key);
  if (found == gate.queues.end()) throw InternalError(broken);
  return found->second;
}

// Indexed by the numeric value of VolumeKind, so the order must follow that enum.
constexpr std::string_view kVolumeNames[] = {"local", "external", "network", "cloud", "unknown"};

bool gated(VolumeKind kind) {
  return kind == VolumeKind::External || kind == VolumeKind::Network || kind == VolumeKind::Cloud;
}

}  // namespace

ReadTicket::ReadTicket(std::filesystem::path key, uint64_t ticket)
    : key_(std::move(key)), ticket_(ticket), held_(true) {}

// The source object is left with held_ false, so its destructor does not give the turn away a
// second time.
ReadTicket::ReadTicket(ReadTicket&& other) noexcept
    : key_(std::move(other.key_)),
      ticket_(other.ticket_),
      held_(std::exchange(other.held_, false)) {}

ReadTicket& ReadTicket::operator=(ReadTicket&& other) noexcept {
  if (this != &other) {
    // The turn held so far must be given back before key_ and ticket_ are overwritten, since
    // release() finds its queue through them.
    release();
    key_ = std::move(other.key_);
    ticket_ = other.ticket_;
    held_ = std::exchange(other.held_, false);
  }
  return *this;
}

ReadTicket::~ReadTicket() {
  release();
}

void ReadTicket::release() {
  if (!held_) return;
  held_ = false;
  ReadGate& gate = read_gate();
  {
    std::lock_guard lock(gate.mutex);
    const auto found = gate.queues.find(key_);
    if (found != gate.queues.end()) {
      SourceReadQueue& queue = found->second;
      if (queue.holder == ticket_) queue.holder.reset();
      if (queue.waiting.empty() && queue.low_priority_waiting.empty()) gate.queues.erase(found);
    }
  }
  // One condition variable serves every source, so notify_one could wake a reader of another file,
  // or one that is not next.
  gate.turn_changed.notify_all();
}

std::optional<ReadTicket> acquire_read_ticket(const std::filesystem::path& key, bool low_priority,
                                              std::chrono::nanoseconds poll_interval,
                                              const std::function<void()>& on_wait,
                                              const CancelFlag& cancel) {
  std::filesystem::path owned = key;
  ReadGate& gate = read_gate();
  std::unique_lock lock(gate.mutex);
  const uint64_t ticket = gate.next_ticket++;
  SourceReadQueue& queued = gate.queues[owned];
  (low_priority ? queued.low_priority_waiting : queued.waiting).push_back(ticket);
  for (;;) {
    // The entry cannot vanish during the wait: release() erases it only when both queues are
    // empty, and our number is in one of them.
    SourceReadQueue& queue = queue_of(gate, owned, "our ticket keeps the entry alive");
    if (!queue.holder && queue.next_in_line() == ticket) {
      queue.leave_read_queues(ticket);
      queue.holder = ticket;
      return ReadTicket(std::move(owned), ticket);
    }
    gate.turn_changed.wait_for(lock, poll_interval);
    // on_wait must run unlocked: the mutex is not recursive, so a callback that asked for the
    // queue depth would deadlock. The flag is read only after a wait step, so a free source is
    // granted even if the flag is already up.
    lock.unlock();
    if (on_wait) on_wait();
    const bool cancelled = cancel && cancel->load();
    lock.lock();
    if (cancelled) {
      SourceReadQueue& leaving = queue_of(gate, owned, "still queued");
      leaving.leave_read_queues(ticket);
      if (leaving.unused()) gate.queues.erase(owned);
      lock.unlock();
      // The number that left may have been the first in line, and the one behind it would
      // otherwise sleep until its poll interval ends.
      gate.turn_changed.notify_all();
      return std::nullopt;
    }
  }
}

size_t read_gate_queue_depth(const std::filesystem::path& key) {
  ReadGate& gate = read_gate();
  std::lock_guard lock(gate.mutex);
  const auto found = gate.queues.find(key);
  if (found == gate.queues.end()) return 0;
  const SourceReadQueue& queue = found->second;
  return (queue.holder ? 1 : 0) + queue.waiting.size() + queue.low_priority_waiting.size();
}

GatedRead gate_source_read(uint64_t op_id, std::string_view op_name,
                           const std::filesystem::path& source, bool low_priority,
                           const CancelFlag& cancel, const ClassifySourceVolume& classify,
                           const NoteOpProgress& note_progress) {
  const GatedVolume volume = classify(op_id, source);
  if (!gated(volume.kind)) return {};
  std::error_code failed;
  // Different spellings of one file, such as a symbolic link and its target, must give the same
  // key to share a line.
  std::filesystem::path key = std::filesystem::canonical(source, failed);
  if (failed) key = source;
  // The depth is read under a separate lock from the queueing below, so the message is only a
  // snapshot.
  if (read_gate_queue_depth(key) != 0) {
    fmt::print(stderr,
               "[read-gate] {}, waiting for its turn to read a source on a {} volume ({})\n",
               op_name, kVolumeNames[static_cast<size_t>(volume.kind)],
               volume.file_system.value_or("unknown fs"));
  }
  std::optional<ReadTicket> ticket = acquire_read_ticket(
      key, low_priority, kReadGatePollInterval,
      [&] {
        if (note_progress) note_progress(op_id);
      },
      cancel);
  // Past the early return, a missing ticket can only mean cancellation.
  const bool cancelled = !ticket;
  return GatedRead{std::move(ticket), cancelled};
}

}  // namespace vc
