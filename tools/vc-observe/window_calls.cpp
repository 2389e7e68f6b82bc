/*
 * Drives two things by named calls: single passes of the hang watchdog, and the close handshake of
 * a main window on a fake host. The handlers share one WindowRun, made at first use, which holds
 * the host, the overrides and the marks of what has been shown. Most handshake calls act on the
 * window code and end in records(), which runs the queued work and prints what is new. No real
 * timer runs: note_timer writes down the sequence number, and timer_fire plays its expiry.
 * open_main has to come before close_request, as it makes the window and attaches the listener.
 */
#include "window_calls.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/json/codec.h"
#include "core/json/record.h"
#include "core/media/index_cache.h"
#include "shell/host/fake/fake_host.h"
#include "shell/observe/hang_watchdog.h"
#include "shell/window/close_to_launcher.h"

// Apart from the other calls' names: the tool's files build as one unit.
namespace vc::observe_tool::window_rows {
namespace {

// Gives the read error as plain text, which the handlers return as their own error.
template <class T>
std::expected<T, std::string> decode(const Value& args) {
  auto decoded = read_value<T>(args);
  if (!decoded) return std::unexpected(decoded.error().text());
  return std::move(*decoded);
}

struct SeqArgs {
  uint64_t seq = 0;
};
template <class = void>
auto json_record(RecordTag<SeqArgs>) {
  return record<SeqArgs>("SeqArgs", field("seq", &SeqArgs::seq));
}
struct AckArgs {
  uint64_t seq = 0;
  bool keep = false;
};
template <class = void>
auto json_record(RecordTag<AckArgs>) {
  return record<AckArgs>("AckArgs", field("seq", &AckArgs::seq), field("keep", &AckArgs::keep));
}
struct EditorArgs {
  bool editor_showing = false;
};
template <class = void>
auto json_record(RecordTag<EditorArgs>) {
  return record<EditorArgs>("EditorArgs", field("editor_showing", &EditorArgs::editor_showing));
}
// An error text, or null for none.
struct FailArgs {
  // Null lifts a failure set by an earlier timer_fails, and is passed to the host as it is by
  // emit_fails.
  std::optional<std::string> error;
};
template <class = void>
auto json_record(RecordTag<FailArgs>) {
  return record<FailArgs>("FailArgs", field("error", &FailArgs::error));
}
struct CountArgs {
  uint64_t n = 0;
};
template <class = void>
auto json_record(RecordTag<CountArgs>) {
  return record<CountArgs>("CountArgs", field("n", &CountArgs::n));
}

// The program's main window on the fake host, with the preference store of
// the preference calls, which the native menu reads.
struct WindowRun {
  // The body runs after the member initialisers, so `host` and `app` below are ready here.
  WindowRun() {
    app.manage(shared_stores());
    app.seal();
  }
  // Declared before `app`, which is initialised from it.
  std::shared_ptr<host::FakeHost> host = std::make_shared<host::FakeHost>();
  host::AppHandle app{host};
  // Index of the first host event that records_value has not printed yet.
  size_t events_shown = 0;
  std::vector<uint64_t> timers;  // started since the last call
  // While set, note_timer starts nothing and returns this text as the error.
  std::optional<std::string> timer_failure;
  std::optional<uint64_t> index_builds;               // in place of the media-index cache's count
  std::optional<observe::HangThresholds> thresholds;  // read at the first pass
  // Handed to each pass and printed after it; its value carries over from one scan to the next.
  bool notice = false;
};

// The instance is created at the first call and never deleted, so no destructor of the host or the
// handle runs at process exit.
WindowRun& run() {
  static WindowRun* const instance = new WindowRun;
  return *instance;
}

// Timers are started by the tool, and fired by timer_fire.
std::expected<void, std::string> note_timer(const host::AppHandle&, uint64_t seq) {
  // A refused start leaves no trace in `timers`, so the printed list holds only timers that did
  // start.
  if (run().timer_failure) return std::unexpected(*run().timer_failure);
  run().timers.push_back(seq);
  return {};
}

// After the call's main-thread work has run: the windows, the events sent
// and the timers started since the last call, and the handshake's state.
Value records_value() {
  WindowRun& r = run();
  // Has to come first: the queued work may close windows, emit events or change the handshake, and
  // everything below reads the outcome.
  r.host->drain_main();
  Value windows = Value::array();
  for (const auto& [label, window] : r.host->windows()) windows.add_element(Value(label));
  Value events = Value::array();
  const std::vector<host::RecordedEvent> sent = r.host->events();
  for (size_t i = r.events_shown; i < sent.size(); ++i) {
    Value event = Value::object();
    event.set("event", Value(sent[i].event));
    auto payload = parse_value(sent[i].payload_json);
    // A payload that parses is nested as JSON; one that does not is shown as a string, so the
    // event is not lost.
    event.set("payload", payload ? std::move(*payload) : Value(sent[i].payload_json));
    events.add_element(std::move(event));
  }
  // This mark and the clearing of `timers` below are what limit the next answer to what is new.
  // With two events shown and three sent, the next call prints only index 2.
  r.events_shown = sent.size();
  Value timers = Value::array();
  for (uint64_t seq : r.timers) timers.add_element(Value(seq));
  r.timers.clear();
  const window::CloseRequestState state = window::close_request_state();
  Value shown = Value::object();
  shown.set("editor_showing", Value(state.editor_showing));
  // Null when no close request is pending, which keeps that apart from a pending number 0.
  shown.set("pending", state.pending ? Value(*state.pending) : Value());
  shown.set("counter", Value(state.counter));
  Value out = Value::object();
  out.set("windows", std::move(windows));
  out.set("events", std::move(events));
  out.set("timers", std::move(timers));
  out.set("state", std::move(shown));
  return out;
}

TextResult records() {
  return to_json_text(records_value());
}

TextResult call_open_main(const Value&) {
  host::AppHandle& app = run().app;
  host::WindowDefinition main;
  main.label = window::kMainWindow;
  main.title = host::kAppName;
  auto made = app.create_window(main);
  if (!made) return std::unexpected(made.error());
  // The lambda captures nothing and fetches the handle through run(). note_timer goes in as the
  // way to start the ack timer, so the test decides when it expires.
  auto listening = made->on_event([](const host::WindowEvent& event) {
    // event.close is tested because the next line dereferences it.
    if (event.kind == host::WindowEventKind::CloseRequested && event.close) {
      window::request_close_to_launcher(run().app, *event.close, note_timer);
    }
  });
  if (!listening) return std::unexpected(listening.error());
  return records();
}

TextResult call_close_request(const Value&) {
  // Closes through the host, as a user would. The handshake is not called from here; it begins in
  // the listener that open_main attached.
  auto closed = run().host->window_action(window::kMainWindow, host::WindowAction::Close);
  if (!closed) return std::unexpected(closed.error());
  return records();
}

TextResult call_ack(const Value& args) {
  auto a = decode<AckArgs>(args);
  if (!a) return std::unexpected(a.error());
  window::ack_close_to_launcher(run().app, a->seq, a->keep);
  return records();
}

// The native menu's Projects entry on "main": "none" before a menu is
// installed, else "absent", "enabled" or "disabled".
std::string projects_entry() {
  // `menu` has to outlive `item`, which points into it.
  std::optional<host::MenuModel> menu = run().host->menu(window::kMainWindow);
  if (!menu) return "none";
  const host::MenuItem* item = host::find_menu_item(*menu, "projects");
  if (item == nullptr) return "absent";
  return item->enabled ? "enabled" : "disabled";
}

TextResult call_set_editor(const Value& args) {
  auto a = decode<EditorArgs>(args);
  if (!a) return std::unexpected(a.error());
  // The order matters: read the entry, make the change, let records_value run the queued work,
  // then read the entry again. Read any earlier, "after" could miss a menu update that was still
  // queued.
  const std::string before = projects_entry();
  window::set_close_to_launcher(run().app, a->editor_showing);
  Value out = records_value();
  Value projects = Value::object();
  projects.set("before", Value(before));
  projects.set("after", Value(projects_entry()));
  out.set("projects_entry", std::move(projects));
  return to_json_text(out);
}

TextResult call_timer_fire(const Value& args) {
  auto a = decode<SeqArgs>(args);
  if (!a) return std::unexpected(a.error());
  // The number is not compared with the timers noted earlier, so a case can also fire one that is
  // out of date or was never started.
  window::close_ack_timed_out(run().app, a->seq);
  return records();
}

TextResult call_emit_fails(const Value& args) {
  auto a = decode<FailArgs>(args);
  if (!a) return std::unexpected(a.error());
  // Only echoes the setting. Without records(), the queued work stays queued and unseen events
  // stay unseen.
  run().host->fail_emits(a->error);
  return to_json_text(a->error ? Value(*a->error) : Value());
}

TextResult call_timer_fails(const Value& args) {
  auto a = decode<FailArgs>(args);
  if (!a) return std::unexpected(a.error());
  run().timer_failure = a->error;
  return to_json_text(a->error ? Value(*a->error) : Value());
}

TextResult call_stop_main(const Value&) {
  run().host->stop_main();
  return records();
}

TextResult call_index_builds(const Value& args) {
  auto a = decode<CountArgs>(args);
  if (!a) return std::unexpected(a.error());
  // Stays in force for all later scans, as no call clears it. Zero is an override too.
  run().index_builds = a->n;
  return to_json_text(Value(a->n));
}

// Runs `work` with the standard error stream caught, then writes what it
// wrote with this process's id shown as "<pid>", so that a case can show it.
template <class Work>
void with_pid_hidden(Work work) {
  // Empties the buffer first, so text written before the work goes to the real stream and not into
  // the capture. The swap is made on the descriptor, so it also catches writes that bypass stdio.
  std::fflush(stderr);
  const int kept = ::dup(STDERR_FILENO);
  std::FILE* caught = std::tmpfile();
  // Without a copy of the descriptor or a temporary file the work still runs, with its output
  // uncaught and the real id in it.
  if (kept < 0 || caught == nullptr) {
    work();
    return;
  }
  ::dup2(::fileno(caught), STDERR_FILENO);
  work();
  // Pushes out what the work left in the buffer while the descriptor still points at the file;
  // after the swap back it would skip the replacement.
  std::fflush(stderr);
  ::dup2(kept, STDERR_FILENO);
  ::close(kept);
  std::string text;
  // The two descriptors share one file offset, which the writes left at the end.
  std::rewind(caught);
  // `c` is an int so that EOF stays distinct from a byte of 0xFF.
  for (int c = std::fgetc(caught); c != EOF; c = std::fgetc(caught)) text += static_cast<char>(c);
  std::fclose(caught);
  const std::string pid = fmt::format("(pid {})", ::getpid());
  // Only the form "(pid N)" is replaced: for process 4321, "(pid 4321)" changes and a bare 4321
  // stays. The new text cannot match again, so searching on from the same place still moves
  // forward.
  for (size_t at = text.find(pid); at != std::string::npos; at = text.find(pid, at)) {
    text.replace(at, pid.size(), "(pid <pid>)");
  }
  std::fwrite(text.data(), 1, text.size(), stderr);
}

TextResult call_scan(const Value&) {
  WindowRun& r = run();
  // Kept from the first scan on, so all passes are measured against the same limits.
  if (!r.thresholds) r.thresholds = observe::hang_thresholds();
  // An override wins over the cache's count: 2 reads as building, and 0 as not building even while
  // the cache is at work.
  const bool building = r.index_builds.value_or(index_builds_in_flight()) != 0;
  with_pid_hidden([&] { observe::hang_watchdog_pass(building, *r.thresholds, r.notice); });
  Value out = Value::object();
  out.set("index_building", Value(building));
  out.set("notice", Value(r.notice));
  return to_json_text(out);
}

struct Call {
  std::string_view name;
  TextResult (*run)(const Value& args);
};

// Rows are matched by exact name; a new one also needs its line in window_calls_usage.
constexpr Call kCalls[] = {
    {"scan", call_scan},
    {"index_builds", call_index_builds},
    {"open_main", call_open_main},
    {"close_request", call_close_request},
    {"ack", call_ack},
    {"set_editor", call_set_editor},
    {"timer_fire", call_timer_fire},
    {"emit_fails", call_emit_fails},
    {"timer_fails", call_timer_fails},
    {"stop_main", call_stop_main},
};

}  // namespace
}  // namespace vc::observe_tool::window_rows

namespace vc::observe_tool {

// An empty optional means the name is not in the table. A call that ran and failed returns its
// error inside the result.
std::optional<TextResult> run_window_call(std::string_view name, const Value& args) {
  for (const window_rows::Call& call : window_rows::kCalls) {
    if (call.name == name) return call.run(args);
  }
  return std::nullopt;
}

std::string_view window_calls_usage() {
  return "The hang watchdog, over the in-flight registry above and the clock of advance_ms:\n"
         "  scan                               one pass of the watchdog (thresholds read once)\n"
         "  index_builds {n}                   keyframe-index builds the passes see from now on\n"
         "The main window's close handshake on the fake host; each prints the windows, the\n"
         "events sent and the ack timers started since the last call, and the state:\n"
         "  open_main                          makes the window \"main\" and listens to it\n"
         "  close_request                      the user closes \"main\"\n"
         "  ack {seq, keep} | timer_fire {seq}\n"
         "  set_editor {editor_showing}        also shows the menu's Projects entry before and\n"
         "                                     after: none (no menu), absent, enabled, disabled\n"
         "  emit_fails {error|null} | timer_fails {error|null}   the host's emits, or the\n"
         "                                     timers' starts, fail from now on\n"
         "  stop_main                          the main loop ends: posts to it fail\n";
}

}  // namespace vc::observe_tool
