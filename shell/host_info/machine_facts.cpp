// The machine's facts from the files Linux keeps them in, read under a root
// folder so that a test can hand in a tree of its own. Nothing here runs a
// program.
#include <algorithm>
#include <fstream>
#include <limits>
#include <optional>
#include <ranges>
#include <string>
#include <utility>
#include <vector>

#include "core/base/utf8.h"
#include "core/edit/text_keys.h"
#include "shell/host_info/host_info.h"
#include "shell/host_info/internal/decimal.h"
#include "shell/observe/crash_report.h"

namespace vc::host {

namespace {

// What the parser reads; a fact left absent is written as null.
struct MachineFacts {
  std::optional<std::string> model;
  std::optional<std::string> chip;
  std::optional<uint64_t> cpu_cores;
  std::optional<std::string> gpu_name;
  std::optional<std::string> memory_bytes;  // a decimal, as the count may pass 2^53
  std::optional<std::string> os;
};

template <class = void>
constexpr auto json_record(RecordTag<MachineFacts>) {
  return record<MachineFacts>(
      "MachineFacts", field("model", &MachineFacts::model), field("chip", &MachineFacts::chip),
      field("cpuCores", &MachineFacts::cpu_cores), field("gpuName", &MachineFacts::gpu_name),
      field("memoryBytes", &MachineFacts::memory_bytes), field("os", &MachineFacts::os));
}

// Every file read here is small; anything larger is not the file it should be.
constexpr size_t kMostBytes = 16 << 20;

// The file's text; none when it is missing, unreadable, too large or not UTF-8.
std::optional<std::string> read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  char block[1 << 16];
  while (in.read(block, sizeof block) || in.gcount() > 0) {
    text.append(block, static_cast<size_t>(in.gcount()));
    if (text.size() > kMostBytes) return std::nullopt;
  }
  if (in.bad() || !is_valid_utf8(text)) return std::nullopt;
  return text;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  for (auto line : std::views::split(text, '\n')) lines.emplace_back(line.begin(), line.end());
  return lines;
}

// A "key : value" line of cpuinfo or meminfo, both sides trimmed.
struct KeyedLine {
  std::string_view key;
  std::string_view value;
};
std::optional<KeyedLine> keyed_line(std::string_view line) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return KeyedLine{trim_white_space(line.substr(0, colon)),
                   trim_white_space(line.substr(colon + 1))};
}

std::vector<KeyedLine> keyed_lines(std::string_view text) {
  std::vector<KeyedLine> keyed;
  for (std::string_view line : lines_of(text)) {
    if (auto entry = keyed_line(line)) keyed.push_back(*entry);
  }
  return keyed;
}

std::optional<std::string> trimmed_file(const std::filesystem::path& path) {
  auto text = read_text(path);
  if (!text) return std::nullopt;
  return std::string(trim_white_space(*text));
}

// "<maker> <model>", or the one that is known.
std::optional<std::string> model_of(const std::filesystem::path& root) {
  const std::filesystem::path dmi = root / "sys/class/dmi/id";
  const auto vendor = trimmed_file(dmi / "sys_vendor");
  const auto product = trimmed_file(dmi / "product_name");
  if (!vendor && !product) return std::nullopt;
  return std::string(trim_white_space(vendor.value_or("") + " " + product.value_or("")));
}

struct CpuFacts {
  std::optional<std::string> chip;
  std::optional<uint64_t> processors;
};

CpuFacts cpu_facts_of(const std::filesystem::path& root) {
  CpuFacts facts;
  const auto text = read_text(root / "proc/cpuinfo");
  if (!text) return facts;
  uint64_t processors = 0;
  for (const KeyedLine& line : keyed_lines(*text)) {
    if (line.key == "processor") ++processors;
    if (line.key == "model name" && !facts.chip) facts.chip = std::string(line.value);
  }
  if (processors > 0) facts.processors = processors;
  return facts;
}

// MemTotal, given in kB (of 1024 bytes), as bytes.
std::optional<std::string> memory_bytes_of(const std::filesystem::path& root) {
  const auto text = read_text(root / "proc/meminfo");
  if (!text) return std::nullopt;
  for (const KeyedLine& line : keyed_lines(*text)) {
    if (line.key != "MemTotal") continue;
    std::string_view value = line.value;
    if (!value.ends_with("kB")) return std::nullopt;
    value = trim_white_space(value.substr(0, value.size() - 2));
    const auto kib = decimal_digits<uint64_t>(value);
    if (!kib || *kib > std::numeric_limits<uint64_t>::max() / 1024) return std::nullopt;
    return std::to_string(*kib * 1024);
  }
  return std::nullopt;
}

// A PCI id as pci.ids writes it: "0x8086" is "8086".
std::optional<std::string> pci_id(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string id = text->starts_with("0x") ? text->substr(2) : *text;
  std::ranges::transform(id, id.begin(), [](char c) {
    return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  const bool hex = std::ranges::all_of(
      id, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
  if (id.size() != 4 || !hex) return std::nullopt;
  return id;
}

// "<vendor name> <device name>" from pci.ids: a vendor line is "8086  Intel
// Corporation", its devices follow on lines opened by one tab.
std::optional<std::string> pci_name(const std::filesystem::path& root, std::string_view vendor,
                                    std::string_view device) {
  const auto text = read_text(root / "usr/share/misc/pci.ids");
  if (!text) return std::nullopt;
  std::optional<std::string_view> vendor_name;
  for (std::string_view line : lines_of(*text)) {
    if (line.starts_with('#') || line.empty()) continue;
    if (!vendor_name) {
      if (line.starts_with(vendor) && line.substr(vendor.size()).starts_with("  ")) {
        vendor_name = trim_white_space(line.substr(vendor.size()));
      }
      continue;
    }
    if (!line.starts_with('\t')) break;  // the next vendor
    line.remove_prefix(1);
    if (line.starts_with(device) && line.substr(device.size()).starts_with("  ")) {
      return std::string(*vendor_name) + " " +
             std::string(trim_white_space(line.substr(device.size())));
    }
  }
  return std::nullopt;
}

// The card folders "card<N>" (not their connectors, "card0-HDMI-A-1"), by N.
std::vector<std::filesystem::path> drm_cards(const std::filesystem::path& root) {
  std::vector<std::pair<unsigned, std::filesystem::path>> cards;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(root / "sys/class/drm", error)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("card")) continue;
    if (const auto number = decimal_digits<unsigned>(std::string_view(name).substr(4))) {
      cards.emplace_back(*number, entry.path());
    }
  }
  std::ranges::sort(cards);
  std::vector<std::filesystem::path> paths;
  for (auto& card : cards) paths.push_back(std::move(card.second));
  return paths;
}

// The first card's graphics adapter: named by pci.ids, else by its driver.
std::optional<std::string> gpu_name_of(const std::filesystem::path& root) {
  for (const std::filesystem::path& card : drm_cards(root)) {
    const std::filesystem::path device = card / "device";
    std::error_code error;
    if (!std::filesystem::is_directory(device, error)) continue;
    const auto vendor = pci_id(trimmed_file(device / "vendor"));
    const auto id = pci_id(trimmed_file(device / "device"));
    if (vendor && id) {
      if (auto name = pci_name(root, *vendor, *id)) return name;
    }
    const std::string driver =
        std::filesystem::read_symlink(device / "driver", error).filename().string();
    if (error || driver.empty() || !is_valid_utf8(driver)) return std::nullopt;
    return driver;
  }
  return std::nullopt;
}

// The value of os-release's PRETTY_NAME, unquoted.
std::optional<std::string> pretty_name_of(const std::filesystem::path& root) {
  const auto text = read_text(root / "etc/os-release");
  if (!text) return std::nullopt;
  std::string name = observe::os_pretty_name(*text);
  if (name.empty()) return std::nullopt;
  return name;
}

// "<PRETTY_NAME> <kernel release>"; the release as uname gives it.
std::optional<std::string> os_of(const std::filesystem::path& root) {
  const auto name = pretty_name_of(root);
  const auto release = trimmed_file(root / "proc/sys/kernel/osrelease");
  if (!name && !release) return std::nullopt;
  return name.value_or("") + " " + release.value_or("");
}

}  // namespace

std::string machine_facts(const std::filesystem::path& root) {
  CpuFacts cpu = cpu_facts_of(root);
  return to_json_text(MachineFacts{model_of(root), std::move(cpu.chip), cpu.processors,
                                   gpu_name_of(root), memory_bytes_of(root), os_of(root)});
}

}  // namespace vc::host
