/*
 * Keeps one record for each running request, from begin_op until its guard is destroyed, and lets
 * other code change that record by id in between. Records are reached under one mutex, and the
 * methods here skip their work on a poisoned registry, so a request goes on untracked instead of
 * failing. Heavy operations also leave start and finish breadcrumbs and refresh the busy.ops tag,
 * in each case after the mutex is free. The remaining functions turn environment values, media
 * lengths and volumes into the thresholds and types that the watchdog and the read gate take.
 */
#include "shell/observe/inflight.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>
#include <vector>

#include "core/base/env.h"
#include "core/json/choice.h"
#include "shell/observe/telemetry.h"

namespace vc::observe {

namespace {

// By length, so that a name is compared only with the names of its length.
constexpr std::string_view kHeavyOps[] = {
    "transcribe",           "importMedia",          "exportAudio",      "exportVideo",
    "analyzeAudio",         "modelDownload",        "diarizeSource",    "auditionAudio",
    "exportTimeline",       "detectReactions",      "measureLoudness",  "getWaveformPeaks",
    "importConnectedAsset", "relinkConnectedAsset",
};
constexpr size_t kLongestHeavyOp = 20;

// The lookup searches one contiguous run per length, so a name added out of length order would be
// missed; this stops the build instead.
static_assert(std::ranges::is_sorted(kHeavyOps, {}, &std::string_view::size));
static_assert(std::ranges::max(kHeavyOps, {}, &std::string_view::size).size() == kLongestHeavyOp);

// first[n] .. first[n + 1]: the heavy names of length n.
constexpr auto kFirstOfLength = [] {
  // Two entries more than the longest length, so that first[n + 1] exists even for n = 20, where
  // it is 14, the end of the table.
  std::array<uint8_t, kLongestHeavyOp + 2> first{};
  for (size_t n = 0; n < first.size(); ++n) {
    // The number of shorter names is the index where length n begins. One name is shorter than 11
    // and four are shorter than 12, so length 11 covers entries 1 to 3.
    first[n] = static_cast<uint8_t>(
        std::ranges::count_if(kHeavyOps, [n](std::string_view op) { return op.size() < n; }));
  }
  return first;
}();

constexpr std::string_view kUnsetVolume = "unset";

void record_op_breadcrumb(std::string_view op_name, std::string_view what, Value data) {
  std::string message(op_name);
  message += what;
  record_breadcrumb({"ipc.op", Level::Info, std::move(message), std::move(data), {}});
}

// Seconds as a span of the clock, saturating.
std::chrono::nanoseconds saturating_secs(uint64_t secs) {
  // The largest whole number of seconds that fits in 64-bit nanoseconds, 9,223,372,036. Anything
  // above it would overflow in the conversion, so it is caught first.
  constexpr auto kMaxSecs =
      static_cast<uint64_t>(std::chrono::nanoseconds::max().count() / 1'000'000'000);
  if (secs > kMaxSecs) return std::chrono::nanoseconds::max();
  return std::chrono::seconds(static_cast<int64_t>(secs));
}

std::chrono::nanoseconds saturating_micros(int64_t micros) {
  constexpr int64_t kMaxMicros = std::chrono::nanoseconds::max().count() / 1000;
  // Zero or negative lengths become 0, which leaves the heavy threshold in charge when the caller
  // takes the larger of the two.
  if (micros <= 0) return std::chrono::nanoseconds(0);
  if (micros > kMaxMicros) return std::chrono::nanoseconds::max();
  return std::chrono::microseconds(micros);
}

}  // namespace

std::string_view source_volume_label(const std::optional<ProjectLocation>& volume) {
  if (!volume) return kUnsetVolume;
  return JsonCodec<SourceVolume>::name(volume->volume);
}

bool is_heavy_op(std::string_view op_name) {
  // Keeps both table reads below in range. A length that no heavy name has, such as 17, gives an
  // empty run (12 to 12) and so false.
  if (op_name.size() > kLongestHeavyOp) return false;
  const size_t first = kFirstOfLength[op_name.size()];
  const size_t end = kFirstOfLength[op_name.size() + 1];
  return std::find(kHeavyOps + first, kHeavyOps + end, op_name) != kHeavyOps + end;
}

// ---- the guard ----

OpGuard::OpGuard(InFlightRegistry& registry, uint64_t id, std::optional<Heavy> heavy)
    : registry_(&registry), id_(id), heavy_(heavy) {}

// Empties the source, so that of all the guards a request passes through only the last one ends
// it.
OpGuard::OpGuard(OpGuard&& other) noexcept
    : registry_(std::exchange(other.registry_, nullptr)), id_(other.id_), heavy_(other.heavy_) {}

OpGuard::~OpGuard() {
  if (registry_ != nullptr) registry_->end_op(*this);
}

// ---- the registry ----

InFlightRegistry::InFlightRegistry() : records_("in-flight registry mutex poisoned") {}

InFlightRegistry& inflight_registry() {
  // Never destroyed: requests may still end while the process exits.
  static InFlightRegistry* const registry = new InFlightRegistry;
  return *registry;
}

// Ids must be unique among running requests. A second begin under the same id replaces the record,
// and whichever guard ends first erases it.
OpGuard InFlightRegistry::begin_op(uint64_t id, std::string_view op_name) {
  // Read before locking, so time spent waiting for the registry counts towards the request.
  const Instant now = monotonic_now();
  if (auto held = records_.lock_unless_poisoned()) {
    (*held)->insert_or_assign(id, InFlightOp{.source_volume = std::nullopt,
                                             .started = now,
                                             .last_progress = now,
                                             .own_threshold = std::nullopt,
                                             .op_name = op_name});
  }
  if (!is_heavy_op(op_name)) return OpGuard(*this, id, std::nullopt);
  // After the unlock: breadcrumbs and tags never go out under the registry mutex.
  record_op_breadcrumb(op_name, " started", Value::object());
  update_busy_ops_context();
  // The guard keeps its own name and start time, so the finish breadcrumb does not depend on the
  // record still being there.
  return OpGuard(*this, id, OpGuard::Heavy{op_name, monotonic_now()});
}

void InFlightRegistry::end_op(const OpGuard& guard) {
  // The lock lasts only for this statement, so the messages below go out without it. Erasing first
  // also keeps the ended request out of the new busy.ops value.
  if (auto held = records_.lock_unless_poisoned()) (*held)->erase(guard.id_);
  if (!guard.heavy_) return;
  Value data = Value::object();
  data.set("ran_ms", Value(whole_millis(monotonic_now() - guard.heavy_->started)));
  record_op_breadcrumb(guard.heavy_->op_name, " finished", std::move(data));
  update_busy_ops_context();
}

template <class Change>
void InFlightRegistry::change_record(uint64_t id, Change change) {
  // The change runs under the lock, so it must be short and must not call back into the registry.
  // An id with no record, never begun or already ended, is ignored.
  auto held = records_.lock_unless_poisoned();
  if (!held) return;
  const auto found = (*held)->find(id);
  if (found != (*held)->end()) change(found->second);
}

void InFlightRegistry::note_op_progress(uint64_t id) {
  const Instant now = monotonic_now();
  change_record(id, [now](InFlightOp& op) { op.last_progress = now; });
}

void InFlightRegistry::set_op_hang_threshold(uint64_t id, std::chrono::nanoseconds threshold) {
  change_record(id, [threshold](InFlightOp& op) { op.own_threshold = threshold; });
}

void InFlightRegistry::set_op_waiting(uint64_t id, bool waiting) {
  change_record(id, [waiting](InFlightOp& op) { op.waiting_on_mutex = waiting; });
}

ProjectLocation InFlightRegistry::classify_source_volume(uint64_t id,
                                                         const std::filesystem::path& path) {
  return classify_source_volume(id, path, system_volume_sources());
}

ProjectLocation InFlightRegistry::classify_source_volume(uint64_t id,
                                                         const std::filesystem::path& path,
                                                         const VolumeSources& sources) {
  // The result is returned even if the request has ended meanwhile and there is no record left to
  // store it in.
  ProjectLocation location =
      classify_project_location(path, sources);  // may touch the disk: unlocked
  change_record(id, [&location](InFlightOp& op) { op.source_volume = location; });
  return location;
}

std::string InFlightRegistry::busy_ops() {
  // Views that are still read after the lock is gone, so the operation names must outlive their
  // records.
  std::vector<std::string_view> names;
  {
    auto held = records_.lock_unless_poisoned();
    if (!held) return "unknown";
    for (const auto& [id, op] : **held) {
      if (is_heavy_op(op.op_name)) names.push_back(op.op_name);
    }
  }
  if (names.empty()) return "none";
  // Sorting brings equal names together for the run count below and makes the text independent of
  // record order. Two exportVideo and one transcribe give "exportVideo*2,transcribe".
  std::ranges::sort(names);
  std::string value;
  for (auto run = names.begin(); run != names.end();) {
    const auto run_end = std::find_if(run, names.end(), [&](std::string_view n) { return n != *run; });
    if (!value.empty()) value += ',';
    value += *run;
    if (const auto count = run_end - run; count > 1) {
      value += '*';
      value += std::to_string(count);
    }
    run = run_end;
  }
  return value;
}

// Must be called with the registry unlocked, because busy_ops takes the lock itself.
void InFlightRegistry::update_busy_ops_context() {
  // Only the out-of-process reporter carries it, not the in-process scope.
  forward_scope_message(Tag{"busy.ops", busy_ops()});
}

std::chrono::nanoseconds env_threshold(const char* variable, uint64_t default_secs) {
  return saturating_secs(env_secs_or(variable, default_secs));
}

std::chrono::nanoseconds hang_threshold_for(int64_t material_micros) {
  const std::chrono::nanoseconds heavy =
      env_threshold(kHeavyHangThresholdVariable, kDefaultHeavyHangThresholdSecs);
  // Long media raises the threshold and short media never lowers it: with the heavy threshold at
  // 180 s, ten minutes of material give 600 s and one minute gives 180 s.
  return std::max(heavy, saturating_micros(material_micros));
}

GatedVolume gated_volume(const ProjectLocation& location) {
  const VolumeKind kind = [&] {
    switch (location.volume) {
      case SourceVolume::Local: return VolumeKind::Local;
      case SourceVolume::External: return VolumeKind::External;
      case SourceVolume::Network: return VolumeKind::Network;
      case SourceVolume::Cloud: return VolumeKind::Cloud;
      case SourceVolume::Unknown: return VolumeKind::Unknown;
    }
    // Reached only by a value outside the listed enumerators. The switch has no default, so
    // compilers can warn when a new one is not handled.
    return VolumeKind::Unknown;
  }();
  return {kind, location.file_system_name};
}

ClassifySourceVolume read_gate_classifier(std::optional<VolumeSources> sources) {
  // The returned function owns the sources, so the caller need not keep them alive.
  return [sources = std::move(sources)](uint64_t op_id, const std::filesystem::path& path) {
    return gated_volume(sources ? inflight_registry().classify_source_volume(op_id, path, *sources)
                                : classify_source_volume(op_id, path));
  };
}

NoteOpProgress read_gate_progress_note() {
  return [](uint64_t op_id) { note_op_progress(op_id); };
}

}  // namespace vc::observe
