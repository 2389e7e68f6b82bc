/*
 * Runs the crash-reporter process and builds the texts the program sends to it.
 * run_crash_reporter_server_if_asked hands the socket to serve, which feeds scope messages to
 * apply and a CrashRecord to report_crash; that traces the parent process, joins the result with
 * the scope gathered so far and writes the file before the program is answered. Both directions
 * use WireMessage, so sender and reader cannot drift apart. The hello has to arrive before a crash
 * record, as it names the folder for the report.
 */
#include "shell/observe/crash_reporter.h"

#include <cxxabi.h>
#include <elfutils/libdwfl.h>
#include <fmt/format.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "core/base/overloaded.h"
#include "core/json/codec.h"
#include "core/json/record.h"
#include "shell/observe/install_id.h"

namespace vc::observe {

template <class = void>
auto json_record(RecordTag<Tag>) {
  return record<Tag>("Tag", field("key", &Tag::key), field("value", &Tag::value));
}

template <class = void>
auto json_record(RecordTag<User>) {
  return record<User>("User", field("id", &User::id));
}

template <class = void>
auto json_record(RecordTag<Hello>) {
  return record<Hello>("Hello", field("release", &Hello::release),
                       field("reports", &Hello::reports));
}

namespace {

// What travels as JSON text: one member per message.
struct WireBreadcrumb {
  std::string category;
  Level level = Level::Info;
  std::string message;
  Value data = Value::object();
  // Signed microseconds since the epoch, so a time before 1970 survives the trip as well.
  int64_t timestamp_us = 0;
};

template <class = void>
auto json_record(RecordTag<WireBreadcrumb>) {
  return record<WireBreadcrumb>(
      "WireBreadcrumb", field("category", &WireBreadcrumb::category),
      field("level", &WireBreadcrumb::level), field("message", &WireBreadcrumb::message),
      field("data", &WireBreadcrumb::data), field("timestamp_us", &WireBreadcrumb::timestamp_us));
}

// The member that is set tells the reader the kind of message, so no separate type field is
// needed. The senders below set exactly one.
struct WireMessage {
  std::optional<WireBreadcrumb> breadcrumb;
  std::optional<Tag> tag;
  std::optional<User> user;
  std::optional<Hello> hello;
};

template <class = void>
auto json_record(RecordTag<WireMessage>) {
  // Unset members are left out, so a tag travels as {"tag":{"key":"a","value":"1"}}.
  return record<WireMessage>("WireMessage",
                             field("breadcrumb", &WireMessage::breadcrumb, Absent::Omit),
                             field("tag", &WireMessage::tag, Absent::Omit),
                             field("user", &WireMessage::user, Absent::Omit),
                             field("hello", &WireMessage::hello, Absent::Omit));
}

}  // namespace

namespace {

// Bounds the report when a runaway recursion has filled the stack with frames; the innermost ones
// are kept.
constexpr size_t kMostFrames = 256;
// The size of the receive buffer. A message cut off at this length is no longer valid JSON, and
// apply drops it.
constexpr size_t kLargestPacket = 256 * 1024;

WireBreadcrumb wire_breadcrumb(const Breadcrumb& b) {
  const auto since_epoch = std::chrono::floor<std::chrono::microseconds>(b.timestamp);
  return {b.category, b.level, b.message, b.data, since_epoch.time_since_epoch().count()};
}

Breadcrumb breadcrumb_of(WireBreadcrumb w) {
  return {std::move(w.category), w.level, std::move(w.message), std::move(w.data),
          Clock::time_point(std::chrono::microseconds(w.timestamp_us))};
}

// Gives "0x7f" for 127 and "0x0" for zero, the form used for addresses, offsets and registers.
std::string hex(uint64_t value) {
  return fmt::format("{:#x}", value);
}

// Two digits for each byte, so leading zeros stay: the bytes 10 and 255 give "0aff".
std::string hex_bytes(const unsigned char* bytes, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += fmt::format("{:02x}", bytes[i]);
  return text;
}

// The demangler allocates its result with malloc, hence free as the deleter. A name it rejects,
// such as the C name main, is returned unchanged.
std::string demangled(const char* symbol) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> plain(
      abi::__cxa_demangle(symbol, nullptr, nullptr, &status), &std::free);
  return status == 0 && plain ? std::string(plain.get()) : std::string(symbol);
}

// The kernel's 15-byte name of a thread.
std::string kernel_thread_name(pid_t pid, int64_t tid) {
  // If the thread is already gone the file does not open, and the name stays empty.
  std::ifstream in(fmt::format("/proc/{}/task/{}/comm", pid, tid));
  std::string name;
  std::getline(in, name);
  return name;
}

// The general registers by their x86-64 names, in the ucontext's order.
std::map<std::string, std::string> registers_of(const CrashRecord& record) {
#if defined(__x86_64__)
  static constexpr std::string_view kNames[] = {
      "r8",  "r9",     "r10",    "r11", "r12",    "r13",     "r14", "r15",
      "rdi", "rsi",    "rbp",    "rbx", "rdx",    "rax",     "rcx", "rsp",
      "rip", "eflags", "csgsfs", "err", "trapno", "oldmask", "cr2"};
  std::map<std::string, std::string> named;
  // The count arrives as raw bytes in the record, so it is limited to the 23 names; a smaller
  // count names only the first registers.
  const size_t count = std::min<size_t>(record.register_count, std::size(kNames));
  for (size_t i = 0; i < count; ++i) named.emplace(kNames[i], hex(record.registers[i]));
  return named;
#else
  (void)record;
  return {};
#endif
}

// ---- unwinding the program ----

// Symbol tables only: separate debug files would be looked for on the
// network where a debuginfod server is configured.
int no_debuginfo(Dwfl_Module*, void**, const char*, Dwarf_Addr, const char*, const char*, GElf_Word,
                 char**) {
  // Minus one means no separate file was found, and libdwfl goes on with the symbols in the module
  // itself.
  return -1;
}

const Dwfl_Callbacks kProcessCallbacks = {
    .find_elf = dwfl_linux_proc_find_elf,
    .find_debuginfo = no_debuginfo,
    .section_address = nullptr,
    .debuginfo_path = nullptr,
};

// Ends with either threads or error set. The modules are listed before the attach, so a report can
// name them even when tracing was refused.
struct Unwound {
  std::optional<std::vector<CrashThread>> threads;
  std::optional<std::string> error;
  std::vector<CrashModule> modules;
};

CrashFrame frame_at(Dwfl* dwfl, Dwarf_Addr pc, bool activation) {
  // A return address points after the call: its caller is found just before.
  const Dwarf_Addr lookup = activation || pc == 0 ? pc : pc - 1;
  CrashFrame frame{hex(pc), "", "", std::nullopt};
  Dwfl_Module* module = dwfl_addrmodule(dwfl, lookup);
  // A pc outside the modules, as after a jump through a bad pointer, still gives a frame with its
  // address.
  if (module == nullptr) return frame;
  Dwarf_Addr start = 0;
  const char* name =
      dwfl_module_info(module, nullptr, &start, nullptr, nullptr, nullptr, nullptr, nullptr);
  frame.module = name != nullptr ? name : "";
  // Uses the pc itself, not the lookup address: 0x5010 in a module that starts at 0x5000 gives
  // "0x10".
  frame.offset = hex(pc - start);
  if (const char* symbol = dwfl_module_addrname(module, lookup)) frame.function = demangled(symbol);
  return frame;
}

// Passed through libdwfl's void pointer. The reference is to the frames of the thread that
// on_thread is filling, so it holds only during that one walk.
struct FrameWalk {
  Dwfl* dwfl;
  std::vector<CrashFrame>& frames;
};

int on_frame(Dwfl_Frame* state, void* arg) {
  FrameWalk& walk = *static_cast<FrameWalk*>(arg);
  Dwarf_Addr pc = 0;
  bool activation = false;
  if (!dwfl_frame_pc(state, &pc, &activation)) return DWARF_CB_ABORT;
  walk.frames.push_back(frame_at(walk.dwfl, pc, activation));
  // The 256th frame is stored before the walk is stopped. Stopping this way loses nothing, as
  // on_thread treats a thread as failed only when it has no frames.
  return walk.frames.size() < kMostFrames ? DWARF_CB_OK : DWARF_CB_ABORT;
}

struct ThreadWalk {
  Dwfl* dwfl;
  pid_t pid;
  const CrashRecord& record;
  std::vector<CrashThread> threads;
  bool any_frames = false;
  std::optional<std::string> first_error;
};

// Collects one thread and returns OK even when it could not be unwound, so that one unreadable
// thread does not hide the rest.
int on_thread(Dwfl_Thread* thread, void* arg) {
  ThreadWalk& walk = *static_cast<ThreadWalk*>(arg);
  CrashThread shown;
  shown.id = dwfl_thread_tid(thread);
  shown.crashed = shown.id == walk.record.thread_id;
  // The record carries the crashing thread's own name, while the kernel's is cut at 15 bytes. The
  // kernel's name serves for the other threads and when the record has none.
  shown.name = shown.crashed && walk.record.thread_name[0] != '\0'
                   ? std::string(walk.record.thread_name)
                   : kernel_thread_name(walk.pid, shown.id);
  FrameWalk frames{walk.dwfl, shown.frames};
  // An unwind may end in an error at the outermost frame; only a thread
  // without any frame failed.
  if (dwfl_thread_getframes(thread, on_frame, &frames) == -1 && shown.frames.empty()) {
    shown.error = dwfl_errmsg(-1);
    if (!walk.first_error) walk.first_error = shown.error;
  }
  walk.any_frames = walk.any_frames || !shown.frames.empty();
  walk.threads.push_back(std::move(shown));
  return DWARF_CB_OK;
}

int on_module(Dwfl_Module* module, void**, const char* name, Dwarf_Addr start, void* arg) {
  auto& modules = *static_cast<std::vector<std::pair<Dwarf_Addr, CrashModule>>*>(arg);
  Dwarf_Addr bias = 0;
  (void)dwfl_module_getelf(module, &bias);  // the build id is read from the file
  const unsigned char* bits = nullptr;
  GElf_Addr at = 0;
  // Zero means the module has no build id and a negative length means an error; both give an empty
  // text.
  const int length = dwfl_module_build_id(module, &bits, &at);
  modules.emplace_back(start,
                       CrashModule{name != nullptr ? name : "", hex(start),
                                   length > 0 ? hex_bytes(bits, static_cast<size_t>(length)) : ""});
  return DWARF_CB_OK;
}

std::vector<CrashModule> modules_of(Dwfl* dwfl) {
  std::vector<std::pair<Dwarf_Addr, CrashModule>> found;
  dwfl_getmodules(dwfl, on_module, &found, 0);
  // Sorted by the numeric start, which is why it is kept beside each module: as texts, "0x10000"
  // would come before "0x2000".
  std::ranges::sort(found, {}, &std::pair<Dwarf_Addr, CrashModule>::first);
  std::vector<CrashModule> modules;
  for (auto& [start, module] : found) modules.push_back(std::move(module));
  return modules;
}

std::string trace_failure(std::string_view why) {
  return fmt::format("could not trace the program: {}", why);
}

// Reports the modules first, then attaches, then walks the threads, as unwinding needs to know
// which files are mapped. Each early return sets error; the Dwfl is released on every path by its
// owner.
Unwound unwind(pid_t pid, const CrashRecord& record) {
  Unwound unwound;
  std::unique_ptr<Dwfl, decltype(&dwfl_end)> dwfl(dwfl_begin(&kProcessCallbacks), &dwfl_end);
  if (!dwfl) {
    unwound.error = trace_failure(dwfl_errmsg(-1));
    return unwound;
  }
  dwfl_report_begin(dwfl.get());
  const int reported = dwfl_linux_proc_report(dwfl.get(), pid);
  dwfl_report_end(dwfl.get(), nullptr, nullptr);
  if (reported == 0) unwound.modules = modules_of(dwfl.get());
  // The false tells libdwfl that the threads are not stopped yet, so it stops each one itself
  // while unwinding it.
  const int attached = dwfl_linux_proc_attach(dwfl.get(), pid, false);
  if (attached != 0) {
    // Minus one points to libdwfl's own error text; a positive result is an errno value.
    unwound.error = trace_failure(attached == -1 ? dwfl_errmsg(-1) : std::strerror(attached));
    return unwound;
  }
  ThreadWalk walk{dwfl.get(), pid, record, {}, false, std::nullopt};
  // A walk that breaks off after some threads still counts, and what it collected is used.
  if (dwfl_getthreads(dwfl.get(), on_thread, &walk) == -1 && walk.threads.empty()) {
    unwound.error = trace_failure(dwfl_errmsg(-1));
    return unwound;
  }
  // Attaching can succeed although ptrace is refused, because the threads are traced only when
  // they are unwound. Then each thread fails without a frame, and the first one's error becomes
  // the reason for the whole report.
  if (!walk.any_frames) {
    unwound.error = trace_failure(walk.first_error.value_or("no thread could be unwound"));
    return unwound;
  }
  std::ranges::sort(walk.threads, {}, &CrashThread::id);
  unwound.threads = std::move(walk.threads);
  return unwound;
}

// A filter that refuses ptrace, as a container's would.
void refuse_tracing() {
  // Loads the number of the system call. On ptrace the next statement returns EPERM; otherwise the
  // jump skips that one statement and the call is allowed.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_ptrace, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  // Without privileges the kernel accepts a filter only after no_new_privs is set, so the order
  // matters. A failure is printed and the reporter serves on with tracing still possible.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    fmt::print(stderr, "[telemetry] the crash reporter could not refuse tracing: {}\n",
               std::strerror(errno));
  }
}

// ---- serving ----

struct ReporterScope {
  Hello hello;
  std::string user;
  Tags tags;
  std::deque<Breadcrumb> breadcrumbs;  // oldest first, the newest kKeptBreadcrumbs
};

// Takes over whatever members the text holds. A later hello, user or tag of the same key replaces
// the earlier one.
void apply(ReporterScope& scope, std::string_view text) {
  auto message = read_json_text<WireMessage>(text);
  if (!message) return;  // nothing the program sends; a reporter keeps serving
  if (message->hello) scope.hello = std::move(*message->hello);
  if (message->user) scope.user = std::move(message->user->id);
  if (message->tag) scope.tags[message->tag->key] = std::move(message->tag->value);
  if (message->breadcrumb) {
    scope.breadcrumbs.push_back(breadcrumb_of(std::move(*message->breadcrumb)));
    // Breadcrumbs arrive one at a time, so dropping a single one is enough to keep the bound.
    if (scope.breadcrumbs.size() > kKeptBreadcrumbs) scope.breadcrumbs.pop_front();
  }
}

// Joins the record, the unwound threads and the scope into one report. The scope is copied, not
// moved, because the reporter goes on serving afterwards.
CrashReport crash_report(const ReporterScope& scope, const CrashRecord& record, Unwound unwound) {
  NativeCrash crash;
  crash.signal = signal_name(record.signal);
  crash.signal_number = record.signal;
  crash.si_code = record.si_code;
  if (record.has_address) crash.address = hex(record.address);
  crash.thread_id = record.thread_id;
  crash.threads = std::move(unwound.threads);
  crash.unwind_error = std::move(unwound.error);
  crash.modules = std::move(unwound.modules);
  crash.registers = registers_of(record);

  CrashReport report;
  report.kind = ReportKind::Crash;
  report.level = Level::Fatal;
  // Reads "SIGSEGV at 0x0" when the signal has an address, and just "SIGABRT" when it has none.
  report.message = crash.address ? fmt::format("{} at {}", crash.signal, *crash.address)
                                 : fmt::format("{}", crash.signal);
  // The time at which the reporter puts the report together, a little after the fault itself, as
  // the unwinding comes first.
  report.timestamp = std::chrono::floor<std::chrono::microseconds>(Clock::now());
  report.release = scope.hello.release;
  report.install_id = scope.user;
  report.os = this_os();
  report.thread = record.thread_name[0] != '\0' ? std::string(record.thread_name)
                                                : kernel_thread_name(::getppid(), record.thread_id);
  report.tags = scope.tags;
  report.breadcrumbs.assign(scope.breadcrumbs.begin(), scope.breadcrumbs.end());
  report.crash = std::move(crash);
  return report;
}

void report_crash(const ReporterScope& scope, CrashRecord record, pid_t program) {
  // The name came as raw bytes and is read up to its terminator later, so one is forced at the
  // end. The record is taken by value to allow this.
  record.thread_name[kThreadNameBytes - 1] = '\0';
  const CrashReport report = crash_report(scope, record, unwind(program, record));
  auto kept = keep_report(scope.hello.reports, report, random_uuid_v4());
  // A failed write is only printed; serve answers all the same, so the program does not wait for
  // nothing.
  if (!kept) {
    fmt::print(stderr, "[telemetry] could not write a crash report: {}\n", kept.error().message);
  }
}

// Retries when interrupted and drops other errors, since there is nobody left to tell if the
// program is gone.
void send_byte(int socket, char byte) {
  while (::send(socket, &byte, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

void serve(int socket, bool tracing_refused) {
  // An interrupt at the terminal is the program's to handle; the reporter
  // stays until the program goes.
  std::signal(SIGINT, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  if (tracing_refused) refuse_tracing();
  // The reporter is started by the program it watches, so its parent is the process to trace.
  const pid_t program = ::getppid();
  ReporterScope scope;
  std::vector<char> packet(kLargestPacket);
  while (true) {
    // One recv is taken as one whole message. The loop has no framing of its own, so the socket
    // must keep message boundaries.
    const ssize_t got = ::recv(socket, packet.data(), packet.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    // Zero means the other end is closed, which is how the reporter learns that the program has
    // gone. Other errors end the service as well.
    if (got <= 0) return;
    const auto size = static_cast<size_t>(got);
    // Both the tag and the exact size must match. Anything else is treated as JSON text, which
    // apply ignores if it does not parse.
    if (packet[0] == kCrashTag && size == sizeof(CrashRecord)) {
      CrashRecord record;
      // Copied into a real record, because a buffer of chars may not be read through a pointer to
      // another type.
      std::memcpy(&record, packet.data(), sizeof record);
      report_crash(scope, record, program);
      // Answered only after the report is done: the program waits for this byte, and its threads
      // can be unwound only while it is still there.
      send_byte(socket, kAnswered);
    } else {
      apply(scope, std::string_view(packet.data(), size));
    }
  }
}

std::optional<int> descriptor_of(std::string_view text) {
  int fd = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), fd);
  // The whole text must be a number that is not negative: "7" gives 7, while "7x", "-1" and an
  // empty text give none.
  if (error != std::errc() || end != text.data() + text.size() || fd < 0) return std::nullopt;
  return fd;
}

}  // namespace

// Fills the one member that matches the message's type. A new kind of message needs a case here
// and a member in WireMessage, or the visit does not compile.
std::string scope_message_text(const ScopeMessage& message) {
  WireMessage wire;
  std::visit(Overloaded{
                 [&](const Breadcrumb& b) { wire.breadcrumb = wire_breadcrumb(b); },
                 [&](const Tag& tag) { wire.tag = tag; },
                 [&](const User& user) { wire.user = user; },
             },
             message);
  return to_json_text(wire);
}

std::string hello_text(const Hello& hello) {
  WireMessage wire;
  wire.hello = hello;
  return to_json_text(wire);
}

// A number outside the table is still named, so 99 would give "signal 99".
std::string signal_name(int signal) {
  for (const FatalSignal& known : kFatalSignals) {
    if (known.number == signal) return std::string(known.name);
  }
  return fmt::format("signal {}", signal);
}

// Returns only when the switch is absent; otherwise the process ends here as the reporter. It
// belongs early in main, before the program starts work of its own.
void run_crash_reporter_server_if_asked(int argc, char** argv) {
  std::optional<int> socket;
  bool tracing_refused = false;
  bool asked = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == kCrashReporterSwitch) {
      asked = true;
      // Moves past the descriptor so that it is not read as a switch. If it is missing or no
      // number, socket stays empty and the exit code below is 2.
      if (i + 1 < argc) socket = descriptor_of(argv[++i]);
    } else if (argument == kRefuseTracingSwitch) {
      tracing_refused = true;
    }
  }
  if (!asked) return;
  if (!socket) {
    fmt::print(stderr, "[telemetry] {} needs the descriptor of its socket\n", kCrashReporterSwitch);
    // _exit skips the exit handlers and the flushing of streams, so the message is flushed by
    // hand.
    std::fflush(stderr);
    ::_exit(2);
  }
  serve(*socket, tracing_refused);
  std::fflush(stderr);
  ::_exit(0);
}

}  // namespace vc::observe
