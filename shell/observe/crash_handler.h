// Native crash capture inside the program: the crash-reporter process
// (crash_reporter.h) started beside it, a handler for the fatal signals that
// has the reporter write the report before the program dies, and the thread
// "sentry-scope-forward", which passes the scope's messages on to the
// reporter so that a crash report carries the same context as an event.
//
// The handler runs on a signal stack of its own (core/base/signal_stack.h),
// so a stack overflow is caught too, and does only what is safe there: it
// sends the CrashRecord, waits at most kCrashAnswerWait for the answer, then
// restores the default action and raises the signal again, so the exit
// status and any core dump are what they would be without it. A second
// fault while handling goes straight to the default action.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/base/channel.h"
#include "core/base/unique_fd.h"
#include "shell/observe/crash_reporter.h"
#include "shell/observe/telemetry.h"

namespace vc::observe {

inline constexpr std::chrono::seconds kCrashAnswerWait{10};
inline constexpr std::string_view kScopeForwardThread = "sentry-scope-forward";

struct ReporterOptions {
  bool refuse_tracing = false;  // for tests: kRefuseTracingSwitch
};

struct ReporterProcess {
  pid_t pid = -1;
  UniqueFd socket;
};

// Starts `program` as this process's crash reporter and sends it the hello;
// waits only until the program is exec'd, as its own start (loading its
// libraries) may take far longer than ours may wait. The reporter may trace
// this process.
[[nodiscard]] std::expected<ReporterProcess, std::string> start_crash_reporter(
    const std::filesystem::path& program, const Hello& hello, const ReporterOptions& options = {});

// Run once at start, right after init_telemetry; does nothing when
// VELLUMCAST_DISABLE_MINIDUMP is present, whatever its value. Starts the
// reporter (this program again), installs the handler, starts the forward
// thread and publishes its end, then forwards the install id. Failures are
// logged; reports made inside the process go on either way.
void init_minidump_handler(const TelemetryGuard& client, const ReporterOptions& options = {});

// The body of "sentry-scope-forward": writes each message to the reporter in
// arrival order; once every sending end is gone it parks for the life of the
// process.
[[noreturn]] void forward_minidump_scope(Receiver<ScopeMessage> messages, int socket);

// The running reporter's process id.
std::optional<pid_t> crash_reporter_pid();

// For tests. hold: the forward thread stops, with nothing taken from the
// channel, so that the channel fills. release: it goes on, and this returns
// once it has passed on everything handed over so far, as wait does (at once
// while held or without the thread).
void hold_scope_forward();
void release_scope_forward();
void wait_scope_forwarded();

}  // namespace vc::observe
