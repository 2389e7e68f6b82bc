// Heavy reads of a source on a slow volume take turns, one reader per source
// file at a time. Normal readers are served in arrival order; low-priority
// readers only while no normal reader waits for the same source. A waiter
// runs a callback at least once per poll interval and gives up its place as
// soon as its cancel flag is raised.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vc {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// A turn to read one source; dropping it gives the turn to the next waiter.
class ReadTicket {
 public:
  ReadTicket(ReadTicket&& other) noexcept;
  ReadTicket& operator=(ReadTicket&& other) noexcept;
  ReadTicket(const ReadTicket&) = delete;
  ReadTicket& operator=(const ReadTicket&) = delete;
  ~ReadTicket();

  const std::filesystem::path& key() const { return key_; }
  uint64_t ticket() const { return ticket_; }

 private:
  friend std::optional<ReadTicket> acquire_read_ticket(const std::filesystem::path&, bool,
                                                       std::chrono::nanoseconds,
                                                       const std::function<void()>&,
                                                       const CancelFlag&);
  ReadTicket(std::filesystem::path key, uint64_t ticket);
  void release();

  std::filesystem::path key_;
  uint64_t ticket_ = 0;
  bool held_ = false;
};

// Waits for the key's turn. Nothing when the cancel flag was found raised
// while waiting. on_wait runs after every wait step, outside the gate's lock.
[[nodiscard]] std::optional<ReadTicket> acquire_read_ticket(const std::filesystem::path& key,
                                                            bool low_priority,
                                                            std::chrono::nanoseconds poll_interval,
                                                            const std::function<void()>& on_wait,
                                                            const CancelFlag& cancel);

// The key's line: 1 for a holder plus both queues; 0 without an entry.
size_t read_gate_queue_depth(const std::filesystem::path& key);

// How the shell gates a heavy read.

enum class VolumeKind : uint8_t { Local, External, Network, Cloud, Unknown };

struct GatedVolume {
  VolumeKind kind = VolumeKind::Unknown;
  std::optional<std::string> file_system;  // when the platform reports it
};

// The classifier also records the kind on the in-flight operation.
using ClassifySourceVolume =
    std::function<GatedVolume(uint64_t op_id, const std::filesystem::path& path)>;
using NoteOpProgress = std::function<void(uint64_t op_id)>;

struct GatedRead {
  std::optional<ReadTicket> ticket;  // none when the source needs none, or when cancelled
  bool cancelled = false;
};

inline constexpr std::chrono::seconds kReadGatePollInterval{1};

// Only external, network and cloud volumes are gated, keyed by the canonical
// path (the path as passed when it has none). When others are in line it
// prints "[read-gate] <op>, waiting for its turn to read a source on a <kind>
// volume (<fs>)" to the standard error stream. While waiting it notes
// progress for the operation once per second.
[[nodiscard]] GatedRead gate_source_read(uint64_t op_id, std::string_view op_name,
                                         const std::filesystem::path& source, bool low_priority,
                                         const CancelFlag& cancel,
                                         const ClassifySourceVolume& classify,
                                         const NoteOpProgress& note_progress);

}  // namespace vc
