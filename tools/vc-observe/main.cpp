// vc-observe: the shell's services without a window, one call per line, in a
// home of its own (the current folder), so that what a call writes can be
// looked at afterwards.
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <iterator>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app_state_calls.h"
#include "core/base/overloaded.h"
#include "core/base/poison_mutex.h"
#include "core/base/thread_name.h"
#include "core/ipc/model_download_reply.h"
#include "core/json/codec.h"
#include "core/json/node.h"
#include "core/json/record.h"
#include "core/json/writer.h"
#include "core/transcribe/model_download.h"
#include "menu_calls.h"
#include "shell/host/app.h"
#include "shell/host_info/host_info.h"
#include "shell/observe/crash_handler.h"
#include "shell/observe/crash_report.h"
#include "shell/observe/crash_reporter.h"
#include "shell/observe/dispatcher_lock.h"
#include "shell/observe/inflight.h"
#include "shell/observe/install_id.h"
#include "shell/observe/telemetry.h"
#include "window_calls.h"

namespace {

namespace fs = std::filesystem;
using vc::Value;
using vc::observe::ScopeMessage;

constexpr int kExitBadArguments = 2;

// Goes to stdout when help was asked for and to stderr after a bad argument.
void print_usage(std::FILE* out) {
  std::fputs(
      "usage: vc-observe < calls.jsonl\n"
      "Runs the shell's services without a window, one call per line:\n"
      "{\"call\": NAME, \"args\": {...}}. HOME is the current folder, and XDG_CONFIG_HOME,\n"
      "XDG_STATE_HOME, XDG_DATA_HOME and XDG_CACHE_HOME lie in it. A blank line is\n"
      "skipped; a line starting with # is copied out unchanged. Calls:\n"
      "  init_telemetry                     start crash reporting\n"
      "  install_id                         the id in use and the text of its file\n"
      "  breadcrumb {category, message, [data], [repeat]}\n"
      "  capture {level, message, [tags], [extras], [repeat]}\n"
      "  download_failure {error: {kind, model, ...}}   a failed model download\n"
      "  internal_error {what}\n"
      "  forward {tag: {key, value}} | {user: {id}}     a scope message\n"
      "  recorder {held}                    publishes the recording end (the first\n"
      "                                     time); a held recorder takes nothing\n"
      "  reports {[keys]}                   the report files, oldest first\n"
      "  host_info {[root]}                 the host_info reply for the machine whose files\n"
      "                                     start at root (default /); the process's own\n"
      "                                     processor count shows as \"<process count>\"\n"
      "  begin {id, op} | end {id} | progress {id} | threshold {id, secs}\n"
      "  classify {id, path}                an op in the in-flight registry\n"
      "  registry                           its records\n"
      "  lock {caller, label, id} | lock_named {caller, label} | lock_quiet {caller, label}\n"
      "  release {caller} | poison {caller} (throws while holding)\n"
      "                                     the dispatcher mutex, taken by a caller: a\n"
      "                                     thread of its own; one more caller may queue\n"
      "  snapshot                           who holds the dispatcher mutex\n"
      "  advance_ms {ms}                    steps the clock, which stands still otherwise\n"
      "  init_minidump_handler {[refuse_tracing]}   start the crash reporter (refusing to\n"
      "                                     trace the tool, as a container would)\n"
      "  server_pid                         the crash reporter's process id\n"
      "  hold_forward | release_forward     stall the scope forwarder, and let it go on\n"
      "  crash {kind}                       once what is handed over is forwarded, prints\n"
      "                                     the tool's thread ids and dies: \"segv\" (a write\n"
      "                                     through null), \"abort\", \"stack\" (endless\n"
      "                                     recursion on the thread "
      "\"vc-observe-deep-recursion\")\n"
      "                                     or \"fpe\" (raised)\n"
      "With repeat N a call runs N times, {n} in its message counting from 1.\n"
      "Each call prints one line, {NAME: result}, or {\"rejected\": why}; a line that is\n"
      "not JSON prints {\"malformed\": why}. Each message the recorder takes prints\n"
      "{\"forwarded\": message}. Timestamps and the uuids of file names are left out;\n"
      "a new id shows as \"<new v4>\", the run's id inside a text as \"<id>\".\n",
      out);
  // The usage texts are string views, which need not end in a null character; the copy gives fputs
  // one that does.
  std::fputs(std::string(vc::observe_tool::app_state_calls_usage()).c_str(), out);
  std::fputs(std::string(vc::observe_tool::menu_calls_usage()).c_str(), out);
  std::fputs(std::string(vc::observe_tool::window_calls_usage()).c_str(), out);
}

// Declared early because print_line comes before the definition.
std::string replace_all(std::string text, std::string_view from, std::string_view to);

// Paths under the run's folder show it as <home>.
void print_line(std::string_view printed) {
  const std::string line = replace_all(std::string(printed), fs::current_path().string(), "<home>");
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  // Flushed line by line, as a process killed by a signal loses what is still in the buffer;
  // without this the line printed before a crash could be missing.
  std::fflush(stdout);
}

// Gives result lines their shape: an object with a single member, named after the call or the kind
// of line.
Value one_member(std::string_view key, Value value) {
  Value out = Value::object();
  out.set(key, std::move(value));
  return out;
}

void print_value(const Value& value) {
  print_line(vc::to_json_text(value));
}

// ---- the home of the run ----

void enter_own_home() {
  // Must run before a service looks up its folders and before other threads start, as changing the
  // environment while another thread reads it is not safe.
  const fs::path home = fs::current_path();
  const std::pair<const char*, fs::path> variables[] = {
      {"HOME", home},
      {"XDG_CONFIG_HOME", home / ".config"},
      {"XDG_STATE_HOME", home / ".local/state"},
      {"XDG_DATA_HOME", home / ".local/share"},
      {"XDG_CACHE_HOME", home / ".cache"},
  };
  // The last argument makes setenv replace a value inherited from the user's own session.
  for (const auto& [name, path] : variables) ::setenv(name, path.c_str(), 1);
}

// ---- what a call prints of changing values ----

bool is_new_id(std::string_view id) {
  // The test by is_install_id comes first, since the fixed positions are read only once it has
  // accepted the text. The rest checks for a lower-case version 4 UUID: dashes at 8, 13, 18 and
  // 23, the version digit 4 at 14, and one of 8, 9, a or b at 19.
  return vc::observe::is_install_id(id) && id.find_first_of("ABCDEF") == std::string_view::npos &&
         id[8] == '-' && id[13] == '-' && id[14] == '4' && id[18] == '-' && id[23] == '-' &&
         std::string_view("89ab").find(id[19]) != std::string_view::npos;
}

// Random ids are masked so that two runs print the same; an id of another form shows in full.
std::string shown_id(std::string_view id) {
  return is_new_id(id) ? "<new v4>" : std::string(id);
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search goes on behind what was put in, so a replacement holding the searched text does not
  // loop forever. The searched text must not be empty.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The text with the run's id written "<id>".
std::string with_id_hidden(std::string text) {
  const std::optional<std::string> id = vc::observe::install_id();
  // Only this run's id is hidden; any other id in the text stays visible.
  return id ? replace_all(std::move(text), *id, "<id>") : text;
}

std::string mode_text(const fs::path& path) {
  struct stat status {};
  // Every failure of stat counts as missing, not only an absent file. A symbolic link is followed
  // to its target.
  if (::stat(path.c_str(), &status) != 0) return "missing";
  // The mask drops the file type and keeps the permission, set-id and sticky bits: a regular file
  // with mode 0100600 shows as 0600.
  return fmt::format("{:04o}", status.st_mode & 07777);
}

// ---- arguments: each call's record, read by the JSON dialect's rules ----

using CallResult = std::expected<Value, std::string>;

// Turns the reader's error into plain text, which each call returns as its refusal.
template <class T>
std::expected<T, std::string> decode(const Value& args) {
  auto decoded = vc::read_value<T>(args);
  if (!decoded) return std::unexpected(decoded.error().text());
  return std::move(*decoded);
}

// {n} in a repeated call's message counts from 1.
std::string numbered(std::string_view message, uint64_t n) {
  // For n = 3 the message "step {n}" becomes "step 3". An unrepeated call passes through here as
  // well, with n = 1.
  return replace_all(std::string(message), "{n}", std::to_string(n));
}

struct BreadcrumbArgs {
  std::string category;
  std::string message;
  std::optional<Value> data;
  // Absent means once; 0 is accepted and does nothing.
  std::optional<uint64_t> repeat;
};
template <class = void>
auto json_record(vc::RecordTag<BreadcrumbArgs>) {
  return vc::record<BreadcrumbArgs>(
      "BreadcrumbArgs", vc::field("category", &BreadcrumbArgs::category),
      vc::field("message", &BreadcrumbArgs::message), vc::field("data", &BreadcrumbArgs::data),
      vc::field("repeat", &BreadcrumbArgs::repeat));
}

struct CaptureArgs {
  vc::observe::Level level = vc::observe::Level::Error;
  std::string message;
  // Left raw here; tags_of checks the members and names the one that is wrong.
  std::optional<Value> tags;  // text values only
  std::optional<Value> extras;
  std::optional<uint64_t> repeat;
};
template <class = void>
auto json_record(vc::RecordTag<CaptureArgs>) {
  return vc::record<CaptureArgs>(
      "CaptureArgs", vc::field("level", &CaptureArgs::level),
      vc::field("message", &CaptureArgs::message), vc::field("tags", &CaptureArgs::tags),
      vc::field("extras", &CaptureArgs::extras), vc::field("repeat", &CaptureArgs::repeat));
}

// kind "checksum_mismatch" (expected, computed), "retries_exhausted"
// (attempts, last_failure), "size_mismatch", "not_downloadable" or "io".
struct DownloadErrorArgs {
  std::string kind;
  // Looked at for each kind except io, which names no model.
  std::optional<std::string> model;
  std::optional<std::string> expected;
  std::optional<std::string> computed;
  std::optional<uint32_t> attempts;
  std::optional<std::string> last_failure;
};
template <class = void>
auto json_record(vc::RecordTag<DownloadErrorArgs>) {
  return vc::record<DownloadErrorArgs>("DownloadErrorArgs",
                                       vc::field("kind", &DownloadErrorArgs::kind),
                                       vc::field("model", &DownloadErrorArgs::model),
                                       vc::field("expected", &DownloadErrorArgs::expected),
                                       vc::field("computed", &DownloadErrorArgs::computed),
                                       vc::field("attempts", &DownloadErrorArgs::attempts),
                                       vc::field("last_failure", &DownloadErrorArgs::last_failure));
}
struct DownloadFailureArgs {
  DownloadErrorArgs error;
};
template <class = void>
auto json_record(vc::RecordTag<DownloadFailureArgs>) {
  return vc::record<DownloadFailureArgs>("DownloadFailureArgs",
                                         vc::field("error", &DownloadFailureArgs::error));
}

struct InternalErrorArgs {
  std::string what;
};
template <class = void>
auto json_record(vc::RecordTag<InternalErrorArgs>) {
  return vc::record<InternalErrorArgs>("InternalErrorArgs",
                                       vc::field("what", &InternalErrorArgs::what));
}

struct TagArgs {
  std::string key;
  std::string value;
};
template <class = void>
auto json_record(vc::RecordTag<TagArgs>) {
  return vc::record<TagArgs>("TagArgs", vc::field("key", &TagArgs::key),
                             vc::field("value", &TagArgs::value));
}
struct UserArgs {
  std::string id;
};
template <class = void>
auto json_record(vc::RecordTag<UserArgs>) {
  return vc::record<UserArgs>("UserArgs", vc::field("id", &UserArgs::id));
}
// Exactly one of the two must be given; call_forward refuses both and neither.
struct ForwardArgs {
  std::optional<TagArgs> tag;
  std::optional<UserArgs> user;
};
template <class = void>
auto json_record(vc::RecordTag<ForwardArgs>) {
  return vc::record<ForwardArgs>("ForwardArgs", vc::field("tag", &ForwardArgs::tag),
                                 vc::field("user", &ForwardArgs::user));
}

struct RecorderArgs {
  bool held = false;
};
template <class = void>
auto json_record(vc::RecordTag<RecorderArgs>) {
  return vc::record<RecorderArgs>("RecorderArgs", vc::field("held", &RecorderArgs::held));
}

struct ReportsArgs {
  // Absent or empty shows whole reports.
  std::optional<std::vector<std::string>> keys;  // only these members of each report
};
template <class = void>
auto json_record(vc::RecordTag<ReportsArgs>) {
  return vc::record<ReportsArgs>("ReportsArgs", vc::field("keys", &ReportsArgs::keys));
}

struct HostInfoArgs {
  std::optional<std::string> root;
};
template <class = void>
auto json_record(vc::RecordTag<HostInfoArgs>) {
  return vc::record<HostInfoArgs>("HostInfoArgs", vc::field("root", &HostInfoArgs::root));
}

struct BeginArgs {
  uint64_t id = 0;
  std::string op;
};
template <class = void>
auto json_record(vc::RecordTag<BeginArgs>) {
  return vc::record<BeginArgs>("BeginArgs", vc::field("id", &BeginArgs::id),
                               vc::field("op", &BeginArgs::op));
}
struct IdArgs {
  uint64_t id = 0;
};
template <class = void>
auto json_record(vc::RecordTag<IdArgs>) {
  return vc::record<IdArgs>("IdArgs", vc::field("id", &IdArgs::id));
}
struct ThresholdArgs {
  uint64_t id = 0;
  uint64_t secs = 0;
};
template <class = void>
auto json_record(vc::RecordTag<ThresholdArgs>) {
  return vc::record<ThresholdArgs>("ThresholdArgs", vc::field("id", &ThresholdArgs::id),
                                   vc::field("secs", &ThresholdArgs::secs));
}
struct ClassifyArgs {
  uint64_t id = 0;
  std::string path;
};
template <class = void>
auto json_record(vc::RecordTag<ClassifyArgs>) {
  return vc::record<ClassifyArgs>("ClassifyArgs", vc::field("id", &ClassifyArgs::id),
                                  vc::field("path", &ClassifyArgs::path));
}
// Shared by the three lock calls and by release and poison. The last two use only the caller;
// label is checked by lock_call, and id only for a lock taken for an op.
struct LockArgs {
  std::string caller;
  std::optional<std::string> label;
  std::optional<uint64_t> id;
};
template <class = void>
auto json_record(vc::RecordTag<LockArgs>) {
  return vc::record<LockArgs>("LockArgs", vc::field("caller", &LockArgs::caller),
                              vc::field("label", &LockArgs::label), vc::field("id", &LockArgs::id));
}
struct MinidumpArgs {
  bool refuse_tracing = false;
};
template <class = void>
auto json_record(vc::RecordTag<MinidumpArgs>) {
  // The default lets the call be made without naming the member.
  return vc::record<MinidumpArgs>(
      "MinidumpArgs", vc::defaulted_field("refuse_tracing", &MinidumpArgs::refuse_tracing, false));
}
struct CrashArgs {
  std::string kind;
};
template <class = void>
auto json_record(vc::RecordTag<CrashArgs>) {
  return vc::record<CrashArgs>("CrashArgs", vc::field("kind", &CrashArgs::kind));
}

struct AdvanceArgs {
  uint64_t ms = 0;
};
template <class = void>
auto json_record(vc::RecordTag<AdvanceArgs>) {
  return vc::record<AdvanceArgs>("AdvanceArgs", vc::field("ms", &AdvanceArgs::ms));
}

// ---- callers: threads of the tool that take the dispatcher mutex ----

using DispatcherGuard = vc::observe::TrackedDispatcherGuard<int>;

// Runs its jobs one at a time on a thread of its own, which also owns what it
// holds, so that a second caller can wait behind the first.
class Caller {
 public:
  // The thread starts here and uses the other members at once, so they must be constructed before
  // it.
  Caller() : thread_([this] { run(); }) {}
  // The thread and the posted jobs keep this object's address, so it may be neither copied nor
  // moved.
  Caller(const Caller&) = delete;
  Caller& operator=(const Caller&) = delete;
  // Jobs still queued are run before the thread ends. The guard in held should be gone by then, as
  // it would otherwise be destroyed on the destroying thread and not on its own; end_callers sees
  // to that.
  ~Caller() {
    {
      std::lock_guard lock(mutex_);
      // Set under the mutex, so the change cannot slip in between the thread's test of the
      // condition and its going to sleep.
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

  std::future<Value> post(std::function<Value()> job) {
    std::packaged_task<Value()> task(std::move(job));
    // Taken before the task is moved into the queue, after which this one is empty.
    std::future<Value> done = task.get_future();
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(task));
    }
    wake_.notify_one();
    return done;
  }

  // A mutex has to be unlocked by the thread that locked it, so the guard is set and reset only
  // inside posted jobs.
  std::optional<DispatcherGuard> held;  // touched only by the caller's thread

 private:
  void run() {
    while (true) {
      std::packaged_task<Value()> task;
      {
        std::unique_lock lock(mutex_);
        // The condition is tested again after each wake-up, which covers spurious ones and jobs
        // posted before the wait began.
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        // An empty queue gets past the wait only when stopping, so this is the one way out, and it
        // is taken after the last job.
        if (jobs_.empty()) return;
        task = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // Run without the queue's mutex: a job may block for long on the dispatcher mutex, and post
      // must still be able to queue the next job meanwhile.
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<Value()>> jobs_;
  bool stopping_ = false;
  // Declared last so that the mutex, condition, queue and flag exist before the thread starts.
  std::thread thread_;
};

struct QueuedLock {
  std::string caller;
  // Becomes ready when the caller gets the mutex or fails to; end_hold then shows it.
  std::future<Value> outcome;
};

// ---- the state of a run ----

struct Run {
  // Empty until init_telemetry; the minidump handler cannot be started without it.
  std::optional<vc::observe::TelemetryGuard> guard;
  std::optional<vc::Receiver<ScopeMessage>> recorder;
  // While set, messages stay in the channel, which has a fixed capacity.
  bool held = false;
  // A set's texts do not move when others are added, so views of them stay good.
  std::set<std::string, std::less<>> names;  // op names and labels live as long as the run
  // Declared after names and so destroyed before it, as the ops refer to those texts. In a list
  // the other guards keep their place when one is erased.
  std::list<vc::observe::OpGuard> ops;       // oldest first
  // The int guarded here carries nothing; only the locking and the poisoning matter. It is
  // declared before callers, so it outlives their threads.
  vc::PoisonMutex<int> dispatcher{std::string(vc::observe::kDispatcherPoisoned), 0};
  // Held by pointer because a Caller cannot be moved and its jobs refer to it by address.
  std::map<std::string, std::unique_ptr<Caller>, std::less<>> callers;
  // The main thread's own record, kept by lock_call and end_hold from the outcomes they see; it is
  // not read from the mutex.
  std::optional<std::string> holder;  // the caller known to hold the dispatcher mutex
  std::optional<QueuedLock> queued;   // the caller waiting behind it
};

// A repeated name gives back the text already stored, so a name used a thousand times is kept
// once.
std::string_view kept_name(Run& run, std::string_view name) {
  return *run.names.emplace(name).first;
}

// Starts the caller's thread on first use. The thread then lives until end_callers, so the
// reference is good for the rest of the run.
Caller& caller_named(Run& run, std::string_view name) {
  auto found = run.callers.find(name);
  if (found == run.callers.end()) {
    found = run.callers.emplace(std::string(name), std::make_unique<Caller>()).first;
  }
  return *found->second;
}

// Each caller lets go of what it holds, the holder first, so that a queued
// caller is served and then lets go too.
void end_callers(Run& run) {
  // If a holds and b waits, both get a reset job. The one for a frees the mutex, which lets the
  // lock job blocking b finish, and then b runs its own reset. Posting to all before waiting for
  // any makes this work whatever the order of names.
  std::vector<std::future<Value>> done;
  for (auto& [name, caller] : run.callers) {
    done.push_back(caller->post([c = caller.get()] {
      c->held.reset();
      return Value();
    }));
  }
  // Must come after the jobs are posted: the holder's reset is what allows this outcome to arrive.
  if (run.queued) run.queued->outcome.wait();
  for (std::future<Value>& d : done) d.wait();
  // Destroying each caller joins its thread, which is now idle and holds nothing.
  run.callers.clear();
}

Value breadcrumb_value(const vc::observe::Breadcrumb& b) {
  Value out = Value::object();
  out.set("category", Value(b.category));
  out.set("level", vc::to_value(b.level));
  out.set("message", Value(b.message));
  out.set("data", b.data);
  return out;
}

Value scope_message_value(const ScopeMessage& message) {
  // The visitor has to accept every kind of message, so a kind added without a handler here fails
  // to compile.
  return std::visit(vc::Overloaded{
                        [](const vc::observe::Breadcrumb& b) {
                          return one_member("breadcrumb", breadcrumb_value(b));
                        },
                        [](const vc::observe::Tag& tag) {
                          Value out = Value::object();
                          out.set("key", Value(tag.key));
                          out.set("value", Value(tag.value));
                          return one_member("tag", std::move(out));
                        },
                        [](const vc::observe::User& user) {
                          return one_member("user", one_member("id", Value(shown_id(user.id))));
                        },
                    },
                    message);
}

// What the recorder holds, unless it is held.
void print_forwarded(Run& run) {
  if (!run.recorder || run.held) return;
  while (true) {
    // A zero wait takes only what is already in the channel. A message still on its way is printed
    // after a later call instead.
    vc::Received<ScopeMessage> got = run.recorder->recv_for(std::chrono::seconds(0));
    // Nothing waiting and a closed channel both end the loop.
    if (got.status != vc::RecvStatus::Received) return;
    print_value(one_member("forwarded", scope_message_value(*got.value)));
  }
}

// ---- the calls ----

CallResult call_init_telemetry(Run& run, const Value&) {
  // Kept in the run, not in a local, as the guard must outlast this call.
  run.guard.emplace(vc::observe::init_telemetry());
  return Value("started");
}

CallResult call_install_id(Run&, const Value&) {
  const std::optional<std::string> id = vc::observe::install_id();
  Value out = Value::object();
  out.set("id", id ? Value(shown_id(*id)) : Value());
  const fs::path file = vc::host::app_folders().config / vc::observe::kInstallIdFile;
  std::error_code error;
  // On Linux a folder can be opened for reading like a file, so it has to be told apart before the
  // stream is tried.
  if (fs::is_directory(file, error)) {
    out.set("file", Value("<folder>"));
  } else if (std::ifstream in(file, std::ios::binary); in) {
    // Hides just the id, so the rest of the file, such as a trailing line break, still shows.
    out.set("file", Value(with_id_hidden(std::string(std::istreambuf_iterator<char>(in), {}))));
  } else {
    out.set("file", Value());
  }
  return out;
}

CallResult call_breadcrumb(Run&, const Value& args) {
  auto a = decode<BreadcrumbArgs>(args);
  if (!a) return std::unexpected(a.error());
  const uint64_t times = a->repeat.value_or(1);
  for (uint64_t n = 1; n <= times; ++n) {
    vc::observe::record_breadcrumb({a->category,
                                    vc::observe::Level::Info,
                                    numbered(a->message, n),
                                    a->data.value_or(Value::object()),
                                    {}});
  }
  // Shows how often the call ran, so repeat 0 prints 0.
  return Value(times);
}

// Absent tags are the same as none. The first member that is not a text refuses the call before
// anything is captured.
std::expected<vc::observe::Tags, std::string> tags_of(const std::optional<Value>& given) {
  vc::observe::Tags tags;
  if (!given) return tags;
  if (!given->is_object()) return std::unexpected("tags must be an object of texts");
  for (const auto& m : given->members()) {
    if (m.value.kind() != vc::NodeKind::String) {
      return std::unexpected(fmt::format("tag `{}` must be a text, got {}", std::string_view(m.key),
                                         vc::to_json_text(m.value)));
    }
    tags.emplace(std::string(m.key), std::string(m.value.as_string()));
  }
  return tags;
}

CallResult call_capture(Run&, const Value& args) {
  auto a = decode<CaptureArgs>(args);
  if (!a) return std::unexpected(a.error());
  auto tags = tags_of(a->tags);
  if (!tags) return std::unexpected(tags.error());
  const uint64_t times = a->repeat.value_or(1);
  uint64_t kept = 0;
  for (uint64_t n = 1; n <= times; ++n) {
    // Counts the captures that were accepted, so if two of five are turned away the result is 3.
    kept += vc::observe::capture(a->level, numbered(a->message, n), *tags,
                                 a->extras.value_or(Value::object()))
                ? 1
                : 0;
  }
  return one_member("kept", Value(kept));
}

std::expected<vc::DownloadError, std::string> download_error_of(const DownloadErrorArgs& a) {
  // Tested before the model, because this kind needs none. Its error number and text are fixed, so
  // each run gives the same report.
  if (a.kind == "io") {
    return vc::DownloadError{vc::IoError{5, "could not write model.bin: Input/output error"}};
  }
  // Checked ahead of the remaining kinds, so when model and kind are both unknown the refusal
  // names the model.
  const std::optional<vc::ModelId> model = vc::parse_model_id(a.model.value_or(""));
  if (!model) return std::unexpected(fmt::format("unknown model `{}`", a.model.value_or("")));
  if (a.kind == "checksum_mismatch") {
    return vc::DownloadError{vc::DownloadError::ChecksumMismatch{*model, a.expected.value_or(""),
                                                                 a.computed.value_or("")}};
  }
  if (a.kind == "retries_exhausted") {
    // Without attempts given, the downloader's own limit is used.
    return vc::DownloadError{vc::DownloadError::AttemptsExhausted{
        *model, a.attempts.value_or(vc::kModelDownloadAttempts), a.last_failure.value_or("")}};
  }
  if (a.kind == "size_mismatch")
    return vc::DownloadError{vc::DownloadError::SizeMismatch{*model, 10, 9}};
  if (a.kind == "not_downloadable") {
    return vc::DownloadError{vc::DownloadError::NotDownloadable{*model}};
  }
  return std::unexpected(fmt::format("unknown error kind `{}`", a.kind));
}

CallResult call_download_failure(Run&, const Value& args) {
  auto a = decode<DownloadFailureArgs>(args);
  if (!a) return std::unexpected(a.error());
  auto error = download_error_of(a->error);
  if (!error) return std::unexpected(error.error());
  const std::optional<vc::DownloadFailureReport> report = vc::download_failure_report(*error);
  // Some failures give no report; that is a normal result and is shown as one.
  if (!report) return Value("not reported");
  vc::observe::report_model_download_failure(*report);
  return Value("reported");
}

CallResult call_internal_error(Run&, const Value& args) {
  auto a = decode<InternalErrorArgs>(args);
  if (!a) return std::unexpected(a.error());
  vc::observe::capture_internal_error(a->what);
  return Value("captured");
}

CallResult call_forward(Run&, const Value& args) {
  auto a = decode<ForwardArgs>(args);
  if (!a) return std::unexpected(a.error());
  // Equal means both or neither, and each is refused. Past this line exactly one is present, so
  // the else branch below may read user without a test.
  if (a->tag.has_value() == a->user.has_value())
    return std::unexpected("give one of `tag` and `user`");
  if (a->tag) {
    vc::observe::forward_scope_message(vc::observe::Tag{a->tag->key, a->tag->value});
  } else {
    vc::observe::forward_scope_message(vc::observe::User{a->user->id});
  }
  return Value("handed over");
}

CallResult call_recorder(Run& run, const Value& args) {
  auto a = decode<RecorderArgs>(args);
  if (!a) return std::unexpected(a.error());
  // The sending end is published once; later calls change only whether the recorder is held.
  if (!run.recorder) {
    vc::Channel<ScopeMessage> channel =
        vc::make_channel<ScopeMessage>(vc::observe::kScopeForwardCapacity);
    if (!vc::observe::publish_scope_forward(std::move(channel.sender))) {
      // Leaves the recorder empty and held unchanged, so a later call tries to publish again.
      return std::unexpected("another end is published already");
    }
    run.recorder.emplace(std::move(channel.receiver));
  }
  // When this goes back to false, run_line prints the messages that piled up right after this
  // call's result.
  run.held = a->held;
  return one_member("held", Value(run.held));
}

// A timestamp member of the report's shape is left out; one of another shape
// stays, so that the fault shows.
void drop_timestamp(Value& object) {
  const Value* stamp = object.find("timestamp");
  if (stamp == nullptr || stamp->kind() != vc::NodeKind::String) return;
  const std::string_view text = stamp->as_string();
  // The expected form is YYYY-MM-DDThh:mm:ss.ffffffZ: 10 characters of date, the T at 10, the time
  // up to 18, the point at 19, six digits and the Z, 27 in all. The size is tested first so that
  // the positions exist.
  const bool shaped = text.size() == 27 && text[4] == '-' && text[10] == 'T' && text[19] == '.' &&
                      text.ends_with('Z');
  if (!shaped) return;
  // The object is rebuilt from its other members, which keep their order.
  Value::Object kept;
  for (const auto& m : object.members()) {
    if (m.key != "timestamp") kept.push_back({std::string(m.key), m.value});
  }
  object = Value::from_members(std::move(kept));
}

// Has the same two members as a report's os, so that the two can be compared whole.
Value this_os_value() {
  Value os = Value::object();
  os.set("name", Value(vc::observe::this_os().name));
  os.set("kernel", Value(vc::observe::this_os().kernel));
  return os;
}

Value shown_report(const fs::path& file, const std::vector<std::string>& keys) {
  std::ifstream in(file, std::ios::binary);
  auto report = vc::parse_value(std::string(std::istreambuf_iterator<char>(in), {}));
  if (!report || !report->is_object()) return Value("<not a report>");
  drop_timestamp(*report);
  if (const Value* id = report->find("install_id");
      id != nullptr && id->kind() == vc::NodeKind::String) {
    // An id other than this run's stays readable, so a report carrying a wrong id can be noticed.
    report->set("install_id", Value(with_id_hidden(std::string(id->as_string()))));
  }
  // Masked only when it equals this machine's; a report with a different os shows it in full.
  if (const Value* os = report->find("os"); os != nullptr && *os == this_os_value()) {
    report->set("os", Value("<this machine>"));
  }
  if (const Value* crumbs = report->find("breadcrumbs"); crumbs != nullptr && crumbs->is_array()) {
    Value shown = Value::array();
    // Each crumb is a copy, so dropping its timestamp leaves the list being walked untouched.
    for (Value crumb : crumbs->elements()) {
      drop_timestamp(crumb);
      shown.add_element(std::move(crumb));
    }
    // Set only after the loop, as crumbs points into this report and would not survive the change.
    report->set("breadcrumbs", std::move(shown));
  }
  // The choice of keys comes last, so the chosen members are already masked.
  if (keys.empty()) return *report;
  Value only = Value::object();
  for (const std::string& key : keys) {
    // Members come in the order asked for, and a key that the report lacks is left out.
    if (const Value* value = report->find(key)) only.set(key, *value);
  }
  return only;
}

// "<time>-<uuid>.json" for a name of the report's shape.
std::string shown_file_name(const std::string& name) {
  // The size is 65: 23 for the time, 1 between, 36 for the uuid at 24 to 59, and 5 for .json. It
  // is tested first, so the positions and the substring are within the name.
  const bool shaped = name.size() == 23 + 1 + 36 + 5 && name[8] == 'T' && name[22] == 'Z' &&
                      is_new_id(std::string_view(name).substr(24, 36)) && name.ends_with(".json");
  return shaped ? "<time>-<uuid>.json" : name;
}

CallResult call_reports(Run&, const Value& args) {
  auto a = decode<ReportsArgs>(args);
  if (!a) return std::unexpected(a.error());
  const std::vector<std::string> keys = a->keys.value_or(std::vector<std::string>{});
  const std::optional<fs::path> folder = vc::observe::reports_folder();
  // Without a folder the result is a null folder alone, with no mode or count.
  if (!folder) return one_member("folder", Value());
  const std::vector<fs::path> files = vc::observe::report_files(*folder);
  for (const fs::path& file : files) {
    Value line = Value::object();
    line.set("file", Value(shown_file_name(file.filename().string())));
    line.set("mode", Value(mode_text(file)));
    line.set("report", shown_report(file, keys));
    // Printed at once, so the report lines come before the line with the call's own result.
    print_value(one_member("report", std::move(line)));
  }
  Value out = Value::object();
  // Relative to the run's folder, so it reads the same wherever the tool is run.
  out.set("folder", Value(folder->lexically_relative(fs::current_path()).string()));
  out.set("mode", Value(mode_text(*folder)));
  out.set("count", Value(files.size()));
  return out;
}

// The reply, with the process's processor count hidden where the root's files
// gave none, as it differs from machine to machine.
CallResult call_host_info(Run&, const Value& args) {
  auto a = decode<HostInfoArgs>(args);
  if (!a) return std::unexpected(a.error());
  const fs::path root = a->root.value_or("/");
  const std::optional<uint32_t> local = vc::host::local_processor_count();
  const std::string facts = vc::host::machine_facts(root);
  const vc::host::HostInfo info = vc::host::host_info_from_facts(facts, local);
  auto reply = vc::parse_value(vc::host::host_info_json(vc::host::package_version(), info));
  auto facts_value = vc::parse_value(facts);
  if (!reply || !facts_value) return std::unexpected("the host information is not JSON");
  const Value* counted = facts_value->find("cpuCores");
  // Hidden only when the number came from the process: it equals the local count and the root's
  // files gave none. A count found in those files is what the call is meant to show, even if it
  // happens to match.
  if (local && info.cpu_cores == local && (counted == nullptr || counted->is_null())) {
    Value machine = *reply->find("machine");
    machine.set("cpuCores", Value("<process count>"));
    // The description repeats the count in words, so it needs masking too: with 8 processors, "8
    // CPU" becomes "<process count> CPU".
    machine.set("description", Value(replace_all(info.description, fmt::format("{} CPU", *local),
                                                 "<process count> CPU")));
    reply->set("machine", std::move(machine));
  }
  return std::move(*reply);
}

// ---- the in-flight registry ----

CallResult call_begin(Run& run, const Value& args) {
  auto a = decode<BeginArgs>(args);
  if (!a) return std::unexpected(a.error());
  // The name must outlive the op, while the decoded arguments end with this call; hence the kept
  // copy.
  run.ops.push_back(vc::observe::begin_op(a->id, kept_name(run, a->op)));
  return Value(a->id);
}

CallResult call_end(Run& run, const Value& args) {
  auto a = decode<IdArgs>(args);
  if (!a) return std::unexpected(a.error());
  // New ops are added at the back, so if an id was begun twice this finds the older one.
  const auto found = std::ranges::find(run.ops, a->id, &vc::observe::OpGuard::id);
  if (found == run.ops.end()) return std::unexpected(fmt::format("no op {} has begun", a->id));
  // Destroying the guard is what ends the op.
  run.ops.erase(found);
  return Value(a->id);
}

CallResult call_progress(Run&, const Value& args) {
  auto a = decode<IdArgs>(args);
  if (!a) return std::unexpected(a.error());
  // The id is not compared with the begun ops here, and the result simply repeats it.
  vc::observe::note_op_progress(a->id);
  return Value(a->id);
}

CallResult call_threshold(Run&, const Value& args) {
  auto a = decode<ThresholdArgs>(args);
  if (!a) return std::unexpected(a.error());
  vc::observe::set_op_hang_threshold(a->id, std::chrono::seconds(a->secs));
  return Value(a->id);
}

CallResult call_classify(Run&, const Value& args) {
  auto a = decode<ClassifyArgs>(args);
  if (!a) return std::unexpected(a.error());
  const vc::ProjectLocation location = vc::observe::classify_source_volume(a->id, a->path);
  Value out = Value::object();
  out.set("volume", Value(vc::observe::source_volume_label(location)));
  out.set("file_system", location.file_system_name ? Value(*location.file_system_name) : Value());
  return out;
}

Value millis(std::chrono::nanoseconds span) {
  return Value(vc::observe::whole_millis(span));
}

CallResult call_registry(Run&, const Value&) {
  // Read once, so that all records are measured against the same instant.
  const vc::observe::Instant now = vc::observe::monotonic_now();
  // A poisoned registry gives no lock, and that is shown as a result. Otherwise the lock is kept
  // for the whole loop, so the records belong together.
  auto held = vc::observe::inflight_registry().records().lock_unless_poisoned();
  if (!held) return Value("poisoned");
  Value records = Value::array();
  for (const auto& [id, op] : **held) {
    Value r = Value::object();
    r.set("id", Value(id));
    r.set("op", Value(op.op_name));
    r.set("volume", Value(vc::observe::source_volume_label(op.source_volume)));
    // An op begun 2000 ms ago whose last progress was 500 ms ago shows an age of 2000 and an idle
    // time of 500.
    r.set("age_ms", millis(now - op.started));
    r.set("idle_ms", millis(now - op.last_progress));
    r.set("grace_ms", millis(op.grace));
    // Null means that the op has no threshold of its own.
    r.set("threshold_ms", op.own_threshold ? millis(*op.own_threshold) : Value());
    r.set("waiting", Value(op.waiting_on_mutex));
    r.set("reported", Value(op.reported));
    records.add_element(std::move(r));
  }
  return records;
}

CallResult call_advance_ms(Run&, const Value& args) {
  auto a = decode<AdvanceArgs>(args);
  if (!a) return std::unexpected(a.error());
  vc::observe::advance_manual_clock(std::chrono::milliseconds(a->ms));
  return Value(a->ms);
}

// ---- native crashes ----

CallResult call_init_minidump_handler(Run& run, const Value& args) {
  auto a = decode<MinidumpArgs>(args);
  if (!a) return std::unexpected(a.error());
  if (!run.guard) return std::unexpected("call init_telemetry first");
  vc::observe::init_minidump_handler(*run.guard, {a->refuse_tracing});
  // Judged by whether there is a process id afterwards, so a start that failed is shown as a
  // result, not as a refusal.
  return Value(vc::observe::crash_reporter_pid() ? "reporter running" : "no reporter");
}

CallResult call_server_pid(Run&, const Value&) {
  const std::optional<pid_t> pid = vc::observe::crash_reporter_pid();
  return pid ? Value(static_cast<int64_t>(*pid)) : Value();
}

CallResult call_hold_forward(Run&, const Value&) {
  vc::observe::hold_scope_forward();
  return Value("held");
}

CallResult call_release_forward(Run&, const Value&) {
  vc::observe::release_scope_forward();
  return Value("released");
}

// Read through a volatile, so that the compiler cannot see the null.
int* volatile nowhere = nullptr;
// Volatile, so the compiler has to test it at each level and cannot assume that the recursion has
// no end.
volatile bool endless = true;

// Not inlined, so that the crash happens in a stack frame of this function's own.
[[gnu::noinline]] void crash_by_null_write() {
  *nowhere = 1;
}

[[gnu::noinline]] void crash_by_abort() {
  std::abort();
}

[[gnu::noinline]] void crash_by_raised_fpe() {
  ::raise(SIGFPE);
}

[[gnu::noinline]] int recurse_without_end(int depth) {
  // Volatile, so the buffer is really laid out: each level takes at least 1 KiB, and a stack of 8
  // MiB would be used up within 8192 levels.
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (!endless) return 0;
  // Reading the frame after the inner call keeps it needed until then, so the call cannot be
  // turned into a jump that reuses the stack.
  return recurse_without_end(depth + 1) + frame[0];
}

[[noreturn]] void crash_by_stack_overflow() {
  // The overflow happens on a named thread of its own while the calling thread merely waits for
  // the process to die.
  auto started =
      vc::start_detached_thread("vc-observe-deep-recursion", [] { (void)recurse_without_end(0); });
  // Without the thread there would be no overflow, and this function must not return; aborting
  // still ends the process.
  if (!started) std::abort();
  while (true) ::pause();
}

Value thread_ids() {
  std::vector<int64_t> ids;
  // Linux lists one folder per thread here, named by the thread's id.
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    ids.push_back(std::stoll(task.path().filename().string()));
  }
  // The order of a folder's entries is not specified, so the ids are sorted.
  std::ranges::sort(ids);
  Value shown = Value::array();
  for (const int64_t id : ids) shown.add_element(Value(id));
  return shown;
}

struct CrashKind {
  std::string_view name;
  void (*crash)();
};

constexpr CrashKind kCrashKinds[] = {
    {"segv", crash_by_null_write},
    {"abort", crash_by_abort},
    {"stack", crash_by_stack_overflow},
    {"fpe", crash_by_raised_fpe},
};

CallResult call_crash(Run&, const Value& args) {
  auto a = decode<CrashArgs>(args);
  if (!a) return std::unexpected(a.error());
  const auto kind = std::ranges::find(kCrashKinds, a->kind, &CrashKind::name);
  if (kind == std::end(kCrashKinds)) return std::unexpected(fmt::format("no crash `{}`", a->kind));
  // Messages handed over earlier would be lost with the process if they were still on their way.
  vc::observe::wait_scope_forwarded();
  Value shown = Value::object();
  shown.set("kind", Value(a->kind));
  // Taken before the crash begins, so the extra thread that "stack" starts is not among them.
  shown.set("threads", thread_ids());
  // Has to be printed now, since normally nothing runs after the next line.
  print_value(one_member("crash", std::move(shown)));
  kind->crash();
  // Reached only if the crash function returns, as it can when a raised signal is handled and
  // execution goes on.
  return std::unexpected("still alive");
}

// ---- the dispatcher mutex ----

enum class LockKind { ForOp, Named, Quiet };

// Run on the caller's thread: {"locked": label} or {"failed": why}.
Value take_lock(Caller& caller, vc::PoisonMutex<int>& dispatcher, LockKind kind,
                std::string_view label, uint64_t id) {
  // The lock functions throw when they cannot give the mutex, for instance after it was poisoned.
  // The throw comes before held is filled, so a failed caller holds nothing.
  try {
    switch (kind) {
      case LockKind::ForOp:
        caller.held.emplace(vc::observe::lock_dispatcher_for_op(dispatcher, label, id));
        break;
      case LockKind::Named:
        caller.held.emplace(vc::observe::lock_dispatcher_named(dispatcher, label));
        break;
      case LockKind::Quiet:
        caller.held.emplace(vc::observe::lock_dispatcher_quiet(dispatcher, label));
        break;
    }
  } catch (const vc::InternalError& error) {
    return one_member("failed", Value(error.what()));
  }
  return one_member("locked", Value(label));
}

// Until the request shows it queues for the mutex, so that its wait has begun.
void wait_until_waiting(uint64_t id) {
  while (true) {
    {
      // The lock lasts only for this inner block. It must be free during the yield, or the waiting
      // thread could not mark its record.
      auto held = vc::observe::inflight_registry().records().lock();
      const auto found = held->find(id);
      // A record that is gone ends the wait too, as it could never be marked.
      if (found == held->end() || found->second.waiting_on_mutex) return;
    }
    std::this_thread::yield();
  }
}

bool registered(uint64_t id) {
  auto held = vc::observe::inflight_registry().records().lock();
  return held->contains(id);
}

// Without a holder this waits for the lock and shows the outcome. Behind a holder it shows
// "queued" instead, and the outcome comes with the call that ends the hold. The refusals all come
// before a job is posted, so a refused call leaves the mutex alone.
CallResult lock_call(Run& run, const Value& args, LockKind kind) {
  auto a = decode<LockArgs>(args);
  if (!a) return std::unexpected(a.error());
  if (!a->label) return std::unexpected("give the `label`");
  if (kind == LockKind::ForOp && !a->id) return std::unexpected("give the `id`");
  // A thread that locks again what it holds would block itself for good. An empty holder is equal
  // to no name, so the comparison needs no further test.
  if (run.holder == a->caller || (run.queued && run.queued->caller == a->caller)) {
    return std::unexpected(fmt::format("caller {} holds or waits already", a->caller));
  }
  Caller& caller = caller_named(run, a->caller);
  // A queued job can run after this function has returned, so the label must not point into the
  // decoded arguments.
  const std::string_view label = kept_name(run, *a->label);
  // The 0 is only a filler: take_lock uses the id for ForOp alone, and that kind was refused above
  // without one.
  const uint64_t id = a->id.value_or(0);
  auto job = [&caller, &dispatcher = run.dispatcher, kind, label, id] {
    return take_lock(caller, dispatcher, kind, label, id);
  };
  if (!run.holder) {
    // Nobody holds the mutex, so waiting here for the job cannot block for long.
    Value outcome = caller.post(job).get();
    // A failed lock leaves the run without a holder, and the next lock call is again treated as
    // the first.
    if (outcome.find("locked") != nullptr) run.holder = a->caller;
    return outcome;
  }
  if (run.queued) return std::unexpected("one caller waits already");
  // The wait below watches the op's record, and without one it could not tell whether the caller
  // has begun to wait.
  if (kind == LockKind::ForOp && !registered(id)) {
    return std::unexpected(
        fmt::format("a lock queued behind a holder needs a begun id, not {}", id));
  }
  run.queued = QueuedLock{a->caller, caller.post(job)};
  // Makes a following registry or snapshot call see the wait already begun. The other kinds have
  // no record to watch, so they return as soon as the job is posted.
  if (kind == LockKind::ForOp) wait_until_waiting(id);
  return one_member("queued", Value(label));
}

CallResult call_lock(Run& run, const Value& args) {
  return lock_call(run, args, LockKind::ForOp);
}
CallResult call_lock_named(Run& run, const Value& args) {
  return lock_call(run, args, LockKind::Named);
}
CallResult call_lock_quiet(Run& run, const Value& args) {
  return lock_call(run, args, LockKind::Quiet);
}

// The holder lets go (by throwing while it holds, for poison); a queued
// caller is then served, and its outcome shown.
CallResult end_hold(Run& run, const Value& args, bool poison) {
  auto a = decode<LockArgs>(args);
  if (!a) return std::unexpected(a.error());
  // Only the known holder can let go. A caller still in the queue is refused here.
  if (run.holder != a->caller)
    return std::unexpected(fmt::format("caller {} holds nothing", a->caller));
  Caller& caller = caller_named(run, a->caller);
  caller
      .post([&caller, poison] {
        try {
          // Moved into a local so that its destructor runs inside the try block, while the
          // exception is passing through; that is how the mutex is poisoned.
          const DispatcherGuard ended = std::move(*caller.held);
          // A moved-from optional still counts as filled, so it is emptied by hand.
          caller.held.reset();
          if (poison) throw std::runtime_error("a step failed while holding");
        } catch (const std::runtime_error&) {
        }
        return Value();
      })
      .wait();
  run.holder.reset();
  Value out = Value::object();
  out.set(poison ? "unwound" : "released", Value(a->caller));
  if (run.queued) {
    // Blocks until the queued caller has the mutex or has failed, as it may after a poisoning.
    Value outcome = run.queued->outcome.get();
    // The queued caller becomes the holder only if it got the mutex; otherwise the run has none.
    if (outcome.find("locked") != nullptr) run.holder = run.queued->caller;
    // Both outcomes share one line: if a releases while b waits for label x, it shows a under
    // "released" and {"locked": "x"} under b.
    out.set(run.queued->caller, std::move(outcome));
    run.queued.reset();
  }
  return out;
}

CallResult call_release(Run& run, const Value& args) {
  return end_hold(run, args, false);
}
CallResult call_poison(Run& run, const Value& args) {
  return end_hold(run, args, true);
}

CallResult call_snapshot(Run&, const Value&) {
  const auto snapshot = vc::observe::dispatcher_holder_snapshot();
  // Nobody holding the mutex shows as a null holder.
  if (!snapshot) return one_member("holder", Value());
  Value holder = Value::object();
  holder.set("label", Value(snapshot->label));
  holder.set("held_ms", millis(snapshot->held_for));
  return one_member("holder", std::move(holder));
}

struct Call {
  std::string_view name;
  CallResult (*run)(Run&, const Value& args);
};

// Searched before the menu, app-state and window calls, so a name here hides the same name there.
// Each entry also needs its line in print_usage.
constexpr Call kCalls[] = {
    {"init_telemetry", call_init_telemetry},
    {"install_id", call_install_id},
    {"breadcrumb", call_breadcrumb},
    {"capture", call_capture},
    {"download_failure", call_download_failure},
    {"internal_error", call_internal_error},
    {"forward", call_forward},
    {"recorder", call_recorder},
    {"reports", call_reports},
    {"host_info", call_host_info},
    {"begin", call_begin},
    {"end", call_end},
    {"progress", call_progress},
    {"threshold", call_threshold},
    {"classify", call_classify},
    {"registry", call_registry},
    {"advance_ms", call_advance_ms},
    {"lock", call_lock},
    {"lock_named", call_lock_named},
    {"lock_quiet", call_lock_quiet},
    {"release", call_release},
    {"poison", call_poison},
    {"snapshot", call_snapshot},
    {"init_minidump_handler", call_init_minidump_handler},
    {"server_pid", call_server_pid},
    {"hold_forward", call_hold_forward},
    {"release_forward", call_release_forward},
    {"crash", call_crash},
};

// Answers one input line. Errors in the line are printed as results, so the run goes on with the
// next one.
void run_line(Run& run, std::string_view line) {
  auto request = vc::parse_value(line);
  if (!request) {
    print_value(one_member("malformed", Value(request.error().text())));
    return;
  }
  // A line that is JSON but not an object has neither member and ends up as a call with a missing
  // name.
  const Value* name = request->is_object() ? request->find("call") : nullptr;
  const Value* args = request->is_object() ? request->find("args") : nullptr;
  const Call* call = nullptr;
  for (const Call& c : kCalls) {
    if (name != nullptr && name->kind() == vc::NodeKind::String && c.name == name->as_string()) {
      call = &c;
    }
  }
  // The other groups are tried in turn: menu, app state, then window. Each returns nothing for a
  // name it does not know, which passes the name on.
  if (call == nullptr && name != nullptr && name->kind() == vc::NodeKind::String) {
    const Value no_args = Value::object();
    if (auto out =
            vc::observe_tool::run_menu_call(name->as_string(), args != nullptr ? *args : no_args)) {
      // The result is JSON text already, so it is put into the line as it is; passing it through a
      // Value would quote it a second time.
      print_line(out->result
                     ? fmt::format("{{{}:{}}}", vc::to_json_text(std::string(name->as_string())),
                                   *out->result)
                     : vc::to_json_text(one_member("rejected", Value(out->result.error()))));
      // A menu call can have lines of its own, and they follow its result.
      for (const std::string& entry : out->lines) print_line(entry);
      return;
    }
    auto text =
        vc::observe_tool::run_app_state_call(name->as_string(), args != nullptr ? *args : no_args);
    if (!text) {
      text =
          vc::observe_tool::run_window_call(name->as_string(), args != nullptr ? *args : no_args);
    }
    if (text) {
      print_line(
          *text ? fmt::format("{{{}:{}}}", vc::to_json_text(std::string(name->as_string())), **text)
                : vc::to_json_text(one_member("rejected", Value(text->error()))));
      return;
    }
  }
  // A name that is not a text gets here too and is shown as JSON, so a call of 5 is answered with
  // "no call named 5".
  CallResult result =
      call == nullptr
          ? CallResult(std::unexpected(fmt::format(
                "no call named {}", name != nullptr ? vc::to_json_text(*name) : "(missing)")))
          : call->run(run, args != nullptr ? *args : Value::object());
  // With no call found the result is an error, so the call's name is read only when there is one.
  print_value(result ? one_member(call->name, std::move(*result))
                     : one_member("rejected", Value(result.error())));
  // Comes after the result, so messages caused by a call stand below its line.
  print_forwarded(run);
}

bool is_blank(std::string_view line) {
  // The carriage return is included, so an empty line from a file with Windows line ends counts as
  // blank.
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

}  // namespace

int main(int argc, char** argv) {
  // Must come first: when this process was started as the crash reporter, its arguments are not
  // the tool's and the loop below would refuse them.
  vc::observe::run_crash_reporter_server_if_asked(argc, argv);
  // The tool takes no other arguments, so the first one decides: help ends with 0, anything else
  // with the usage on stderr.
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      print_usage(stdout);
      return 0;
    }
    std::fprintf(stderr, "vc-observe: unknown argument \"%s\"\n", argv[i]);
    print_usage(stderr);
    return kExitBadArguments;
  }
  // Comes before any service is used, so that nothing is read from or written to the user's real
  // home.
  enter_own_home();
  // From here on time moves only through advance_ms, which makes ages and waits the same in each
  // run.
  vc::observe::use_manual_clock();
  Run run;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (is_blank(line)) continue;
    if (line.starts_with('#')) {
      print_line(line);
      continue;
    }
    run_line(run, line);
  }
  // Done while run is whole, since the callers' jobs use its dispatcher mutex and its kept names.
  end_callers(run);
  // Gated reads run on threads of their own, which have to finish before the static state they
  // belong to is destroyed at exit.
  vc::observe_tool::end_app_state_calls();
  return 0;
}
