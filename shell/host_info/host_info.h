// What the front-end is told about the machine: maker and model, processor,
// logical processor count, graphics, memory and operating system, gathered
// once per process and described in one line.
//
// The facts are first written as one JSON object, the machine's facts text
// ({"model", "chip", "cpuCores", "gpuName", "memoryBytes" as a string, "os"});
// one parser turns any such text into a HostInfo, so a missing, mistyped or
// unreadable fact only leaves its field at the default.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/record.h"

namespace vc::host {

struct HostInfo {
  std::string description;
  std::optional<std::string> model;
  std::optional<std::string> chip;
  std::optional<uint32_t> cpu_cores;
  std::optional<uint32_t> gpu_cores;  // never known here
  std::optional<std::string> gpu_name;
  std::optional<uint32_t> memory_gb;
  std::string os;
  bool operator==(const HostInfo&) const = default;
};

template <class = void>
constexpr auto json_record(RecordTag<HostInfo>) {
  return record<HostInfo>(
      "HostInfo", field("description", &HostInfo::description), field("model", &HostInfo::model),
      field("chip", &HostInfo::chip), field("cpuCores", &HostInfo::cpu_cores),
      field("gpuCores", &HostInfo::gpu_cores), field("gpuName", &HostInfo::gpu_name),
      field("memoryGb", &HostInfo::memory_gb), field("os", &HostInfo::os));
}

// The reply of the host_info command.
struct HostInfoReply {
  std::string app_version;
  HostInfo machine;
};

template <class = void>
constexpr auto json_record(RecordTag<HostInfoReply>) {
  return record<HostInfoReply>("HostInfoReply", field("appVersion", &HostInfoReply::app_version),
                               field("machine", &HostInfoReply::machine));
}

// The record's JSON text: its eight keys in order, null for an absent value.
std::string serialize_host_info(const HostInfo& info);
// {"appVersion": version, "machine": the record}.
std::string host_info_json(std::string_view version, const HostInfo& info);

// `Model "Chip" 20 CPU/GPU name/32 GB RAM · OS`, leaving out what is absent.
std::string describe_host(const HostInfo& info);

// The record a facts text gives: the defaults (os "Linux", the local
// processor count, the rest absent), then each key the text holds that passes
// its rule. Text that is not UTF-8 or not JSON keeps the defaults.
HostInfo host_info_from_facts(std::string_view facts, std::optional<uint32_t> local_cores);

// The logical processors this process may run on, when the system says.
std::optional<uint32_t> local_processor_count();

// The facts text of the machine whose file tree starts at `root`: read from
// files only (DMI, cpuinfo, DRM cards with pci.ids, meminfo, os-release and
// the kernel's release), a fact that cannot be read or is not UTF-8 is null.
std::string machine_facts(const std::filesystem::path& root);

// The record of the machine at `root`; never fails.
HostInfo probe_host(const std::filesystem::path& root = "/");

// A record probed once, at the first call; concurrent first callers wait for
// that one probe. Every call gives a copy.
class HostInfoCache {
 public:
  explicit HostInfoCache(std::function<HostInfo()> probe) : probe_(std::move(probe)) {}
  HostInfo get();

 private:
  std::function<HostInfo()> probe_;
  std::once_flag once_;
  HostInfo info_;
};

// The process's record, from probe_host().
HostInfo cached_host_info();

}  // namespace vc::host
