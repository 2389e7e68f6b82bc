// Crash reports as this machine keeps them: one JSON file per report in the
// user's Crashes folder, never sent anywhere. A report is written under a
// temporary name and renamed, so a half-written one never shows, and only the
// newest kKeptReports stay, so a crash loop cannot fill the disk.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/io_error.h"
#include "core/json/choice.h"
#include "core/json/node.h"

namespace vc::observe {

using Clock = std::chrono::system_clock;

enum class Level : uint8_t { Debug, Info, Warning, Error, Fatal };
constexpr auto json_choice(ChoiceTag<Level>) {
  return choice<Level>("debug", "info", "warning", "error", "fatal");
}

// "event": captured by the program itself; "crash": written for it by the
// crash-reporter process.
enum class ReportKind : uint8_t { Event, Crash };
constexpr auto json_choice(ChoiceTag<ReportKind>) {
  return choice<ReportKind>("event", "crash");
}

struct Breadcrumb {
  std::string category;
  Level level = Level::Info;
  std::string message;
  Value data = Value::object();   // text keys, any JSON values
  Clock::time_point timestamp{};  // set by record_breadcrumb
};

using Tags = std::map<std::string, std::string>;

struct OsInfo {
  std::string name;    // PRETTY_NAME of os-release
  std::string kernel;  // the kernel release
};

// What the crash-reporter process saw of a native crash. Addresses and
// offsets are hexadecimal texts ("0x7f...").
struct CrashFrame {
  std::string pc;
  std::string module;                   // the module's path; empty when no module holds the pc
  std::string offset;                   // pc less the module's load address
  std::optional<std::string> function;  // from the module's symbol table
};
struct CrashThread {
  int64_t id = 0;
  std::string name;
  bool crashed = false;
  std::vector<CrashFrame> frames;    // innermost first
  std::optional<std::string> error;  // why no frame could be read
};
struct CrashModule {
  std::string path;
  std::string base;
  std::string build_id;  // hexadecimal; empty when the module has none
};
struct NativeCrash {
  std::string signal;  // "SIGSEGV"
  int32_t signal_number = 0;
  int32_t si_code = 0;
  std::optional<std::string> address;  // the faulting address, for the signals that have one
  int64_t thread_id = 0;
  std::optional<std::vector<CrashThread>> threads;  // none when the process could not be traced
  std::optional<std::string> unwind_error;          // then why
  std::vector<CrashModule> modules;
  std::map<std::string, std::string> registers;  // the crashing thread's, at the fault
};

struct CrashReport {
  ReportKind kind = ReportKind::Event;
  Level level = Level::Error;
  std::string message;
  Clock::time_point timestamp{};
  std::string release;
  std::string install_id;
  OsInfo os;
  std::string thread;  // the capturing thread's full name
  Tags tags;
  Value extras = Value::object();
  std::vector<Breadcrumb> breadcrumbs;  // oldest first
  std::optional<NativeCrash> crash;     // kind "crash" only
};

inline constexpr size_t kKeptReports = 50;

// "2026-12-16T20:40:52.123456Z"
std::string utc_timestamp(Clock::time_point at);

std::string crash_report_text(const CrashReport& report);

// "20261216T204052.123456Z-<uuid>.json": names sort as the reports were made.
std::string report_file_name(Clock::time_point at, std::string_view uuid);

// The folder's reports, oldest first; none when the folder cannot be read.
std::vector<std::filesystem::path> report_files(const std::filesystem::path& folder);

// Writes the report as <time>-<uuid>.json in the folder (made with mode 0700
// when missing, the file 0600), then removes the oldest beyond kKeptReports.
// Returns the report's file.
[[nodiscard]] std::expected<std::filesystem::path, IoError> keep_report(
    const std::filesystem::path& folder, const CrashReport& report, std::string_view uuid);

// This machine's system name and kernel release, read once.
const OsInfo& this_os();
// The PRETTY_NAME of an os-release text, unquoted; empty when it has none.
std::string os_pretty_name(std::string_view os_release);

}  // namespace vc::observe
