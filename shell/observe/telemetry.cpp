/*
 * Keeps a process-wide scope of context in memory and writes each captured event, with a copy of
 * that context, as a report in a local folder. init_telemetry fills the scope and then sets the
 * running flag; until then breadcrumbs are not kept and captures return false. Forwarding is
 * separate: its channel end is published once and works whether or not the client runs. One mutex
 * guards the scope for short copies, another puts the file writes in order, and capture takes them
 * one after the other, never nested.
 */
#include "shell/observe/telemetry.h"

#include <fmt/format.h>
#include <glib.h>
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "core/base/env.h"
#include "core/base/thread_name.h"
#include "core/base/utf8.h"
#include "core/ipc/model_download_reply.h"
#include "core/project/project.h"
#include "shell/host/app.h"
#include "shell/observe/install_id.h"

namespace vc::observe {

namespace {

struct Scope {
  std::string release;
  std::optional<std::string> user_id;
  std::filesystem::path reports;
  std::vector<Breadcrumb> breadcrumbs;  // a ring once full: `next` is the oldest
  size_t next = 0;
};

struct Client {
  std::mutex scope_mutex;  // held only to push or copy, never across a write
  Scope scope;
  std::atomic<bool> running = false;
  std::mutex write_mutex;  // one report written at a time, each stamped later than the last
  Clock::time_point last_stamp{};
  std::atomic_flag write_failure_logged;
};

// Never destroyed: threads still running as the process ends may record.
Client& client() {
  static Client* const instance = new Client;
  return *instance;
}

// Published once and kept for the life of the process.
std::atomic<Sender<ScopeMessage>*> forward_end = nullptr;
std::atomic<uint64_t> handed_over = 0;

void hand_over(Sender<ScopeMessage>& end, ScopeMessage m) {
  // Counted only when the channel took the message, so dropped ones never make a drainer wait for
  // something that will not arrive.
  if (end.try_send(std::move(m))) handed_over.fetch_add(1, std::memory_order_release);
}

// b is swapped with the breadcrumb it replaces, which the caller frees after
// letting go of the lock.
void add_breadcrumb(Scope& scope, Breadcrumb& b) {
  if (scope.breadcrumbs.size() < kKeptBreadcrumbs) {
    scope.breadcrumbs.push_back(std::move(b));
    return;
  }
  // With 100 kept and `next` at 0, the 101st breadcrumb takes slot 0 and `next` becomes 1, now the
  // oldest. After slot 99 it wraps round to 0.
  std::swap(scope.breadcrumbs[scope.next], b);
  scope.next = (scope.next + 1) % kKeptBreadcrumbs;
}

// Until the ring is full `next` is 0 and this is a plain copy. Full with `next` at 1, it reads
// slots 1 to 99 and then 0, oldest first. An empty scope never reaches the modulo by its size.
std::vector<Breadcrumb> breadcrumbs_in_order(const Scope& scope) {
  std::vector<Breadcrumb> ordered;
  ordered.reserve(scope.breadcrumbs.size());
  for (size_t i = 0; i < scope.breadcrumbs.size(); ++i) {
    ordered.push_back(scope.breadcrumbs[(scope.next + i) % scope.breadcrumbs.size()]);
  }
  return ordered;
}

std::string thread_name() {
  if (const std::optional<std::string_view> name = current_thread_name()) return std::string(*name);
  // Linux limits a thread name to 15 bytes and a NUL. The zeroed buffer gives an empty name if the
  // call fails.
  char kernel_name[16] = {};
  pthread_getname_np(pthread_self(), kernel_name, sizeof kernel_name);
  return kernel_name;
}

// Microseconds, as the file names and timestamps show them, and never the
// same twice, so that the names sort as the reports were made.
Clock::time_point next_stamp(Clock::time_point& last) {
  // The caller must hold write_mutex, since `last` is shared. When the clock repeats or steps
  // back, the stamp is one microsecond after the last: with last at 500 µs and now at 480 µs, the
  // result is 501 µs.
  Clock::time_point now = std::chrono::floor<std::chrono::microseconds>(Clock::now());
  if (now <= last) now = last + std::chrono::microseconds(1);
  last = now;
  return now;
}

}  // namespace

TelemetryGuard init_telemetry() {
  const host::AppFolders folders = host::app_folders();
  // The environment, the id file and the folder text are dealt with before the lock is taken, so
  // other threads never wait on that file access.
  std::string release = release_name(env_value("VELLUMCAST_SENTRY_RELEASE"));
  std::string id = load_install_id(folders.config);
  std::filesystem::path reports = folders.state / "Crashes";
  const std::string shown = folder_for_log(reports, g_get_home_dir());
  Client& c = client();
  {
    std::lock_guard lock(c.scope_mutex);
    c.scope.release = std::move(release);
    if (!c.scope.user_id) c.scope.user_id = std::move(id);
    c.scope.reports = std::move(reports);
  }
  // Set after the scope is filled, so a thread that sees the flag finds the release, the user and
  // the folder in place.
  c.running.store(true, std::memory_order_release);
  fmt::print(stderr,
             "[telemetry] crash reports are kept on this machine in {}, nothing is sent — "
             "crash + hang capture active (ADR-026)\n",
             shown);
  return {};
}

void record_breadcrumb(Breadcrumb b) {
  b.timestamp = Clock::now();
  if (Sender<ScopeMessage>* end = forward_end.load(std::memory_order_acquire)) {
    // A copy goes to the channel because the scope still needs b. This comes before the running
    // check, so breadcrumbs are forwarded even when the scope keeps none.
    hand_over(*end, ScopeMessage(b));
  }
  Client& c = client();
  if (!c.running.load(std::memory_order_acquire)) return;
  // b is a parameter and outlives this lock, so a breadcrumb swapped out of the ring is freed
  // after the mutex is released.
  std::lock_guard lock(c.scope_mutex);
  add_breadcrumb(c.scope, b);
}

void forward_scope_message(ScopeMessage m) {
  if (Sender<ScopeMessage>* end = forward_end.load(std::memory_order_acquire)) {
    hand_over(*end, std::move(m));
  }
}

uint64_t scope_messages_handed_over() {
  return handed_over.load(std::memory_order_acquire);
}

bool publish_scope_forward(Sender<ScopeMessage> end) {
  auto* published = new Sender<ScopeMessage>(std::move(end));
  Sender<ScopeMessage>* none = nullptr;
  // Succeeds only while the pointer is still null, so of several racing callers one wins and the
  // others delete their own copy. The winner's is never deleted, which lets readers use the
  // pointer without a lock.
  if (forward_end.compare_exchange_strong(none, published, std::memory_order_acq_rel)) return true;
  delete published;
  return false;
}

bool capture(Level level, std::string message, Tags tags, Value extras) {
  Client& c = client();
  if (!c.running.load(std::memory_order_acquire)) return false;
  CrashReport report;
  report.kind = ReportKind::Event;
  report.level = level;
  report.message = std::move(message);
  report.os = this_os();
  report.thread = thread_name();
  report.tags = std::move(tags);
  report.extras = std::move(extras);
  std::filesystem::path folder;
  {
    // Everything needed from the scope is copied here, so threads adding breadcrumbs do not wait
    // for the disk.
    std::lock_guard lock(c.scope_mutex);
    report.release = c.scope.release;
    report.install_id = c.scope.user_id.value_or("");
    report.breadcrumbs = breadcrumbs_in_order(c.scope);
    folder = c.scope.reports;
  }
  std::lock_guard writing(c.write_mutex);
  // Stamped under the write lock: a thread that had to wait gets a later stamp than the report
  // written before it, which keeps stamp order and write order the same.
  report.timestamp = next_stamp(c.last_stamp);
  auto kept = keep_report(folder, report, random_uuid_v4());
  if (!kept) {
    // test_and_set returns the earlier value, so just the first failure is printed; later ones
    // still return false.
    if (!c.write_failure_logged.test_and_set()) {
      fmt::print(stderr, "[telemetry] could not write a crash report: {}\n", kept.error().message);
    }
    return false;
  }
  return true;
}

bool flush(std::chrono::milliseconds /*limit*/) {
  return true;
}

void report_model_download_failure(const DownloadFailureReport& report) {
  Value extras = Value::object();
  extras.set("detail", Value(report.detail));
  capture(Level::Error,
          fmt::format("Model download failed: {} ({}: {})", report.model_id, report.error_kind,
                      report.detail),
          Tags{{"download.model_id", report.model_id},
               {"download.error_kind", std::string(report.error_kind)}},
          std::move(extras));
}

void capture_internal_error(std::string_view what) {
  capture(Level::Fatal, fmt::format("internal error: {}", what));
}

std::optional<std::string> install_id() {
  Client& c = client();
  // No running check is needed, as the optional itself tells whether an id has been set. The
  // reports folder below is a plain path, so there the flag has to tell.
  std::lock_guard lock(c.scope_mutex);
  return c.scope.user_id;
}

std::optional<std::filesystem::path> reports_folder() {
  Client& c = client();
  if (!c.running.load(std::memory_order_acquire)) return std::nullopt;
  std::lock_guard lock(c.scope_mutex);
  return c.scope.reports;
}

std::string release_name(std::optional<std::string_view> variable) {
  if (variable && is_valid_utf8(*variable)) {
    const std::string_view trimmed = trim_ascii_space(*variable);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return fmt::format("vellumcast-shell@{}", kAppVersion);
}

std::string folder_for_log(const std::filesystem::path& folder, const std::filesystem::path& home) {
  if (home.empty() || !home.is_absolute()) return folder.string();
  std::filesystem::path base = home.lexically_normal();
  if (!base.has_filename()) base = base.parent_path();  // "/home/ana/" as "/home/ana"
  // Works on the path text alone, without touching the disk or resolving links. With home
  // /home/ana, the folder /home/ana/state/Crashes gives "state/Crashes" and is shown as
  // "~/state/Crashes". /home/anabel gives "../anabel", so it is shown in full; a plain prefix test
  // would have matched it.
  const std::filesystem::path relative = folder.lexically_normal().lexically_relative(base);
  if (relative.empty() || *relative.begin() == "..") return folder.string();
  // The folder is home itself; joining would show "~/." instead.
  if (relative == ".") return "~";
  return (std::filesystem::path("~") / relative).string();
}

}  // namespace vc::observe
