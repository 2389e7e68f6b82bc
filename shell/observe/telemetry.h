// Crash reporting inside the process: one process-wide scope (the user, the
// newest kKeptBreadcrumbs breadcrumbs) from which every captured event takes
// its context, written at once as a report on this machine (crash_report.h).
// Nothing is ever sent anywhere.
//
// Any thread may add context, and doing so never blocks:
//   record_breadcrumb(b)       into the scope, and forwarded when an end is published
//   forward_scope_message(m)   to the published end only, without waiting
// Before init_telemetry the scope keeps nothing and nothing is captured.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/base/channel.h"
#include "shell/observe/crash_report.h"

namespace vc {
struct DownloadFailureReport;
}

namespace vc::observe {

inline constexpr size_t kKeptBreadcrumbs = 100;
inline constexpr size_t kScopeForwardCapacity = 64;

struct Tag {
  std::string key;
  std::string value;
};
struct User {
  std::string id;
};
using ScopeMessage = std::variant<Breadcrumb, Tag, User>;

// Held by the program for its whole life; crash reporting runs from its making.
class [[nodiscard]] TelemetryGuard {
 public:
  TelemetryGuard() = default;
  TelemetryGuard(TelemetryGuard&&) = default;
  TelemetryGuard& operator=(TelemetryGuard&&) = default;
  TelemetryGuard(const TelemetryGuard&) = delete;
  TelemetryGuard& operator=(const TelemetryGuard&) = delete;
};

// Starts the client: the release, the install id as the scope's user, the
// reports folder ($XDG_STATE_HOME/vellumcast/Crashes); then the start line.
TelemetryGuard init_telemetry();

// Stamps b with the time now, forwards a copy when an end is published, then
// adds b to the scope, which keeps the newest kKeptBreadcrumbs.
void record_breadcrumb(Breadcrumb b);

// Hands m to the published end without waiting; with none published, or its
// channel full or closed, m is dropped.
void forward_scope_message(ScopeMessage m);

// How many messages the published end has taken so far, so that whoever
// drains it can tell when it has caught up.
uint64_t scope_messages_handed_over();

// Publishes the end that forwarded messages go to, once per process: false
// (the end dropped) when one is published already.
bool publish_scope_forward(Sender<ScopeMessage> end);

// Writes one report at once, with the scope's user and breadcrumbs and, for
// this report alone, the tags and extras. False when it was not kept (no
// client, or the write failed: that is logged once per process).
bool capture(Level level, std::string message, Tags tags = {}, Value extras = Value::object());

// True when nothing is pending by the time limit; reports are written as
// they are captured, so at once.
bool flush(std::chrono::milliseconds limit);

// One "error" event for a failed model download worth reporting.
void report_model_download_failure(const DownloadFailureReport& report);

// One "fatal" event for an unrecoverable internal error leaving a request.
void capture_internal_error(std::string_view what);

// The process's install id, once init_telemetry has set it (the first wins).
std::optional<std::string> install_id();
// Where this process keeps its reports, once init_telemetry has run.
std::optional<std::filesystem::path> reports_folder();

// VELLUMCAST_SENTRY_RELEASE's value trimmed when it is set, valid UTF-8 and
// not blank; else "vellumcast-shell@" and the program's version.
std::string release_name(std::optional<std::string_view> variable);
// The folder as a log line shows it: from "~" when it lies under home.
std::string folder_for_log(const std::filesystem::path& folder, const std::filesystem::path& home);

}  // namespace vc::observe
