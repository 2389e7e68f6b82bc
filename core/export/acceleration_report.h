// The hardware-acceleration report: one row per stage, saying whether it runs
// accelerated and how that is known.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json/choice.h"
#include "core/json/codec.h"
#include "core/json/record.h"
#include "core/json/tagged.h"
#include "core/media/media_diagnostics.h"
#include "core/transcribe/backend_selection.h"

namespace vc {

enum class AccelerationEvidence : uint8_t { LastRun, ProbedNow, BuildConfig };

constexpr auto json_choice(ChoiceTag<AccelerationEvidence>) {
  return choice<AccelerationEvidence>("lastRun", "probedNow", "buildConfig");
}

struct Accelerated {
  std::string backend;
  bool operator==(const Accelerated&) const = default;
};
struct CpuWithBlas {
  std::string vendor;
  bool operator==(const CpuWithBlas&) const = default;
};
struct CpuByDesign {
  std::string reason;
  bool operator==(const CpuByDesign&) const = default;
};
struct CpuFallback {
  std::optional<std::string> reason;
  bool operator==(const CpuFallback&) const = default;
};
struct AccelerationUnavailable {
  std::string reason;
  bool operator==(const AccelerationUnavailable&) const = default;
};
struct AccelerationUnknown {
  std::string reason;
  bool operator==(const AccelerationUnknown&) const = default;
};

using AccelerationStatus = std::variant<Accelerated, CpuWithBlas, CpuByDesign, CpuFallback,
                                        AccelerationUnavailable, AccelerationUnknown>;

struct AccelerationRow {
  std::string subsystem;  // the stage the row reports on
  AccelerationStatus status{};
  AccelerationEvidence evidence = AccelerationEvidence::BuildConfig;
  std::optional<std::string> detail{};  // left out when absent
  bool operator==(const AccelerationRow&) const = default;
};

template <class = void>
constexpr auto json_record(RecordTag<Accelerated>) {
  return record<Accelerated>("Accelerated", field("backend", &Accelerated::backend));
}
template <class = void>
constexpr auto json_record(RecordTag<CpuWithBlas>) {
  return record<CpuWithBlas>("CpuWithBlas", field("vendor", &CpuWithBlas::vendor));
}
template <class = void>
constexpr auto json_record(RecordTag<CpuByDesign>) {
  return record<CpuByDesign>("CpuByDesign", field("reason", &CpuByDesign::reason));
}
template <class = void>
constexpr auto json_record(RecordTag<CpuFallback>) {
  return record<CpuFallback>("CpuFallback", field("reason", &CpuFallback::reason));
}
template <class = void>
constexpr auto json_record(RecordTag<AccelerationUnavailable>) {
  return record<AccelerationUnavailable>("Unavailable",
                                         field("reason", &AccelerationUnavailable::reason));
}
template <class = void>
constexpr auto json_record(RecordTag<AccelerationUnknown>) {
  return record<AccelerationUnknown>("Unknown", field("reason", &AccelerationUnknown::reason));
}

constexpr auto json_tagged(TaggedTag<AccelerationStatus>) {
  return tagged<AccelerationStatus>("AccelerationStatus", "state",
                                    {{"Accelerated", "accelerated"},
                                     {"CpuWithBlas", "cpuWithBlas"},
                                     {"CpuByDesign", "cpuByDesign"},
                                     {"CpuFallback", "cpuFallback"},
                                     {"Unavailable", "unavailable"},
                                     {"Unknown", "unknown"}});
}

template <class = void>
constexpr auto json_record(RecordTag<AccelerationRow>) {
  return record<AccelerationRow>("AccelerationRow", field("subsystem", &AccelerationRow::subsystem),
                                 field("status", &AccelerationRow::status),
                                 field("evidence", &AccelerationRow::evidence),
                                 field("detail", &AccelerationRow::detail, Absent::Omit));
}

// What the report reads: the three diagnostics slots, the speech library's
// devices and its two environment variables (none: unset).
struct AccelerationInputs {
  std::optional<BackendUse> decode{};
  std::optional<EncoderChoice> encoder{};
  std::optional<BackendUse> scale{};
  const GgmlDeviceList* devices = nullptr;
  std::optional<std::string> wespeaker_gpu{};   // CRISPASR_WESPEAKER_GPU
  std::optional<std::string> wespeaker_conv{};  // CRISPASR_WESPEAKER_CONV
};

// The eight rows, always in the same order: videoDecode, videoEncode,
// videoScale, transcription, diarization, audioCleanup, autoFraming,
// captionBurnIn.
std::vector<AccelerationRow> acceleration_rows(const AccelerationInputs& inputs);

// The rows from what this process has done and sees now. Never fails; it only
// reads, each diagnostics slot in its own short hold of the lock.
std::vector<AccelerationRow> build_acceleration_report();

}  // namespace vc
