/*
 * Turns a machine's facts text into a HostInfo record, describes it in one line and writes it as
 * JSON. A probe runs machine_facts, parses its text over a set of defaults and composes the
 * description last, from the finished fields. The cached route does this once and then hands out
 * copies of the stored record.
 */
#include "shell/host_info/host_info.h"

#include <fmt/format.h>
#include <sched.h>

#include <limits>
#include <vector>

#include "core/base/utf8.h"
#include "core/edit/text_keys.h"
#include "core/json/node.h"
#include "shell/host_info/internal/decimal.h"

namespace vc::host {

namespace {

constexpr std::string_view kDefaultOs = "Linux";
constexpr uint64_t kGibibyte = uint64_t{1} << 30;

// The text, trimmed, when it is a string whose trimmed text is not empty.
std::optional<std::string> trimmed_string(const Value* value) {
  if (value == nullptr || value->kind() != NodeKind::String) return std::nullopt;
  const std::string_view text = trim_white_space(value->as_string());
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// "Apple M2 Pro" names the chip "M2 Pro".
std::optional<std::string> chip_from(const Value* value) {
  if (value == nullptr || value->kind() != NodeKind::String) return std::nullopt;
  std::string_view text = trim_white_space(value->as_string());
  constexpr std::string_view kMaker = "Apple ";
  while (text.starts_with(kMaker)) text.remove_prefix(kMaker.size());
  text = trim_white_space(text);
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// Whole gibibytes, halves away from zero, at most the u32 range.
std::optional<uint32_t> memory_gb_from(const Value* value) {
  if (value == nullptr) return std::nullopt;
  std::optional<uint64_t> bytes;
  if (value->kind() == NodeKind::Unsigned) bytes = value->as_unsigned();
  if (value->kind() == NodeKind::String) {
    // An unsigned decimal within 64 bits, with an optional leading "+".
    std::string_view text = value->as_string();
    // Only one "+" is dropped: "++1" leaves "+1", which is not digits alone and gives no number.
    if (text.starts_with('+')) text.remove_prefix(1);
    bytes = decimal_digits<uint64_t>(text);
  }
  if (!bytes) return std::nullopt;
  // Rounding on the remainder avoids adding half a unit to a count near the 64-bit limit, which
  // would wrap. 17716740096 bytes is 16 units and exactly half of one, so it gives 17.
  const uint64_t rounded = *bytes / kGibibyte + (*bytes % kGibibyte >= kGibibyte / 2 ? 1 : 0);
  return static_cast<uint32_t>(std::min<uint64_t>(rounded, std::numeric_limits<uint32_t>::max()));
}

void apply_facts(const Value& facts, HostInfo& info) {
  info.model = trimmed_string(facts.find("model"));
  info.chip = chip_from(facts.find("chip"));
  if (const Value* cores = facts.find("cpuCores");
      cores != nullptr && cores->kind() == NodeKind::Unsigned) {
    // An unsigned count beyond 32 bits clears the local count, while a value of another kind
    // leaves it in place.
    info.cpu_cores = std::nullopt;
    if (std::in_range<uint32_t>(cores->as_unsigned())) {
      info.cpu_cores = static_cast<uint32_t>(cores->as_unsigned());
    }
  }
  // Unlike the other texts, this one is neither trimmed nor dropped when empty.
  if (const Value* gpu = facts.find("gpuName"); gpu != nullptr && gpu->kind() == NodeKind::String) {
    info.gpu_name = std::string(gpu->as_string());
  }
  info.memory_gb = memory_gb_from(facts.find("memoryBytes"));
  if (auto os = trimmed_string(facts.find("os"))) info.os = std::move(*os);
}

}  // namespace

std::string serialize_host_info(const HostInfo& info) {
  return to_json_text(info);
}

std::string host_info_json(std::string_view version, const HostInfo& info) {
  return to_json_text(HostInfoReply{std::string(version), info});
}

std::string describe_host(const HostInfo& info) {
  std::string head = info.model.value_or("");
  if (info.chip) {
    if (!head.empty()) head += ' ';
    head += fmt::format("\"{}\"", *info.chip);
  }
  std::vector<std::string> parts;
  if (info.cpu_cores) parts.push_back(fmt::format("{} CPU", *info.cpu_cores));
  // A core count takes the place of the name; the two are not shown together.
  if (info.gpu_cores) {
    parts.push_back(fmt::format("{} GPU", *info.gpu_cores));
  } else if (info.gpu_name) {
    parts.push_back(*info.gpu_name);
  }
  if (info.memory_gb) parts.push_back(fmt::format("{} GB RAM", *info.memory_gb));
  if (!parts.empty()) {
    if (!head.empty()) head += ' ';
    head += fmt::format("{}", fmt::join(parts, "/"));
  }
  if (info.os.empty()) return head;
  return head.empty() ? info.os : head + " \u00B7 " + info.os;
}

HostInfo host_info_from_facts(std::string_view facts, std::optional<uint32_t> local_cores) {
  HostInfo info;
  info.os = kDefaultOs;
  info.cpu_cores = local_cores;
  // The whole text must be UTF-8 before it is parsed, so one bad byte discards every fact in it.
  if (is_valid_utf8(facts) && !trim_white_space(facts).empty()) {
    if (auto parsed = parse_value(facts); parsed && parsed->kind() == NodeKind::Object) {
      apply_facts(*parsed, info);
    }
  }
  // This has to follow the last change to a field, as the description is not updated by itself.
  info.description = describe_host(info);
  return info;
}

std::optional<uint32_t> local_processor_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Asks for the calling thread's affinity mask, so processors it is barred from are not counted.
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return std::nullopt;
  return static_cast<uint32_t>(CPU_COUNT(&set));
}

HostInfo probe_host(const std::filesystem::path& root) {
  return host_info_from_facts(machine_facts(root), local_processor_count());
}

HostInfo HostInfoCache::get() {
  // If the probe throws, the flag stays unset and the next call probes again. After a success
  // info_ is no longer written, so copying it needs no lock.
  std::call_once(once_, [this] { info_ = probe_(); });
  return info_;
}

HostInfo cached_host_info() {
  // The lambda supplies probe_host's default root, which a plain function pointer would lose.
  static HostInfoCache cache([] { return probe_host(); });
  return cache.get();
}

}  // namespace vc::host
