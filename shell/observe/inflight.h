// Every engine request, while it runs, has a record in one process-wide
// registry: what the hang watchdog scans, what the dispatcher lock tracking
// marks while a request queues, and what crash reports list as work in
// flight. Heavy operations also leave "<op> started" / "<op> finished"
// breadcrumbs and are listed in the busy.ops tag.
//
//   OpGuard op = begin_op(request.id, op_name(request.op));  // never fails
//   ... note_op_progress(request.id) before each progress event ...
//   // dropping `op` (on every path) removes the record
//
// A poisoned registry is left alone: nothing is registered or changed, and
// no error reaches the request. None of this touches the dispatcher mutex.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/poison_mutex.h"
#include "core/media/read_gate.h"
#include "core/project/volume.h"
#include "shell/observe/monotonic_clock.h"

namespace vc::observe {

struct InFlightOp {
  std::optional<ProjectLocation> source_volume;  // none until classified: "unset"
  Instant started;
  Instant last_progress;
  std::chrono::nanoseconds grace{0};  // idle time forgiven during index builds
  std::optional<std::chrono::nanoseconds> own_threshold;
  std::string_view op_name;  // static text, as the front-end names the operation
  bool reported = false;     // set once by the hang watchdog
  bool waiting_on_mutex = false;
};

// By request id.
using InFlightRecords = std::map<uint64_t, InFlightOp>;

// "local", "external", "network", "cloud", "unknown", or "unset" for none.
std::string_view source_volume_label(const std::optional<ProjectLocation>& volume);

class InFlightRegistry;

// Owned by the request's task; its end removes the record once, on every
// path out of the request (return, exception, a dropped future).
class [[nodiscard]] OpGuard {
 public:
  OpGuard(OpGuard&& other) noexcept;
  OpGuard(const OpGuard&) = delete;
  OpGuard& operator=(const OpGuard&) = delete;
  OpGuard& operator=(OpGuard&&) = delete;
  ~OpGuard();

  uint64_t id() const { return id_; }

 private:
  friend class InFlightRegistry;
  struct Heavy {
    std::string_view op_name;
    Instant started;  // right after the start breadcrumb
  };
  OpGuard(InFlightRegistry& registry, uint64_t id, std::optional<Heavy> heavy);

  InFlightRegistry* registry_;  // null once moved from
  uint64_t id_;
  std::optional<Heavy> heavy_;
};

class InFlightRegistry {
 public:
  InFlightRegistry();

  // Registers `op_name` (static text) under `id`, replacing a record of the
  // same id.
  OpGuard begin_op(uint64_t id, std::string_view op_name);
  // Each does nothing for an id that is not registered.
  void note_op_progress(uint64_t id);
  void set_op_hang_threshold(uint64_t id, std::chrono::nanoseconds threshold);
  void set_op_waiting(uint64_t id, bool waiting);
  // Classifies outside the lock (over the system's mounts unless given),
  // then stores a copy on the record.
  ProjectLocation classify_source_volume(uint64_t id, const std::filesystem::path& path);
  ProjectLocation classify_source_volume(uint64_t id, const std::filesystem::path& path,
                                         const VolumeSources& sources);

  // "unknown" when poisoned, "none" without heavy records, else the sorted
  // heavy names with runs written "name*N", joined by ",".
  std::string busy_ops();
  // Forwards busy_ops() as the tag "busy.ops" to the crash reporter.
  void update_busy_ops_context();

  // For one pass of the hang watchdog, and for looking at the records.
  PoisonMutex<InFlightRecords>& records() { return records_; }

 private:
  friend class OpGuard;
  void end_op(const OpGuard& guard);
  template <class Change>
  void change_record(uint64_t id, Change change);

  PoisonMutex<InFlightRecords> records_;
};

// The process's registry, which the functions below use.
InFlightRegistry& inflight_registry();

inline OpGuard begin_op(uint64_t id, std::string_view op_name) {
  return inflight_registry().begin_op(id, op_name);
}
inline void note_op_progress(uint64_t id) {
  inflight_registry().note_op_progress(id);
}
inline void set_op_hang_threshold(uint64_t id, std::chrono::nanoseconds threshold) {
  inflight_registry().set_op_hang_threshold(id, threshold);
}
inline void set_op_waiting(uint64_t id, bool waiting) {
  inflight_registry().set_op_waiting(id, waiting);
}
inline ProjectLocation classify_source_volume(uint64_t id, const std::filesystem::path& path) {
  return inflight_registry().classify_source_volume(id, path);
}
inline void update_busy_ops_context() {
  inflight_registry().update_busy_ops_context();
}

// True for exactly the 14 heavy operation names (byte equality).
bool is_heavy_op(std::string_view op_name);

inline constexpr const char* kHeavyHangThresholdVariable = "VELLUMCAST_HANG_THRESHOLD_HEAVY_SECS";
inline constexpr uint64_t kDefaultHeavyHangThresholdSecs = 180;

// env_secs_or(variable, default_secs) as a span of the clock, saturating.
std::chrono::nanoseconds env_threshold(const char* variable, uint64_t default_secs);

// The own threshold of a job over material this long (whole microseconds,
// negative as 0): the larger of the heavy threshold, read now, and the
// material's length. Saturates at the largest span the clock holds.
std::chrono::nanoseconds hang_threshold_for(int64_t material_micros);

// The read gate's view of a classified location.
GatedVolume gated_volume(const ProjectLocation& location);
// The two callables gate_source_read takes, over the process's registry; the
// classifier reads the given mounts, or the system's.
ClassifySourceVolume read_gate_classifier(std::optional<VolumeSources> sources = std::nullopt);
NoteOpProgress read_gate_progress_note();

}  // namespace vc::observe
