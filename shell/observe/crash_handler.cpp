#include "shell/observe/crash_handler.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/base/env.h"
#include "core/base/signal_stack.h"
#include "core/base/thread_name.h"

namespace vc::observe {

namespace {

// ---- the signal handler: only what is safe in one ----

std::atomic<int> reporter_socket = -1;
std::atomic<pid_t> reporter_pid = -1;
std::atomic<bool> handling = false;
CrashRecord crash_record;  // written by the first handler only

bool has_fault_address(int signal, int si_code) {
  return si_code > 0 &&
         (signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE);
}

int64_t monotonic_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// Until the reporter answers, closes its end, or the wait runs out.
void await_answer(int socket) {
  const int64_t deadline = monotonic_ms() + kCrashAnswerWait.count() * 1000;
  while (true) {
    const int64_t left = deadline - monotonic_ms();
    if (left <= 0) return;
    pollfd ready{socket, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left));
    if (polled < 0 && errno == EINTR) continue;  // the reporter's attach stops us
    if (polled <= 0) return;
    char answer = 0;
    const ssize_t got = ::recv(socket, &answer, 1, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0 || answer == kAnswered) return;
  }
}

void fill_record(CrashRecord& record, int signal, const siginfo_t& info, const void* context) {
  record.signal = signal;
  record.si_code = info.si_code;
  record.has_address = has_fault_address(signal, info.si_code);
  record.address = record.has_address ? reinterpret_cast<uintptr_t>(info.si_addr) : 0;
  record.thread_id = static_cast<int32_t>(::gettid());
  if (const std::optional<std::string_view> name = current_thread_name()) {
    const size_t kept = std::min(name->size(), kThreadNameBytes - 1);
    std::memcpy(record.thread_name, name->data(), kept);
    record.thread_name[kept] = '\0';
  }
#if defined(__x86_64__)
  const auto* machine = static_cast<const ucontext_t*>(context);
  static_assert(NGREG <= kCrashRegisters);
  record.register_count = NGREG;
  for (size_t i = 0; i < NGREG; ++i) {
    record.registers[i] = static_cast<uint64_t>(machine->uc_mcontext.gregs[i]);
  }
#else
  (void)context;
#endif
}

void die_by_default(int signal) {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  // Blocked while this handler runs: it ends the process as the handler
  // returns, or, for a fault, as the instruction runs again.
  ::raise(signal);
}

void on_fatal_signal(int signal, siginfo_t* info, void* context) {
  if (handling.exchange(true)) {
    die_by_default(signal);
    return;
  }
  const int socket = reporter_socket.load();
  if (socket >= 0) {
    fill_record(crash_record, signal, *info, context);
    const ssize_t sent = ::send(socket, &crash_record, sizeof crash_record, MSG_NOSIGNAL);
    if (sent == static_cast<ssize_t>(sizeof crash_record)) await_answer(socket);
  }
  die_by_default(signal);
}

void install_signal_handler() {
  use_signal_stacks();
  struct sigaction action {};
  action.sa_sigaction = on_fatal_signal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (const FatalSignal& fatal : kFatalSignals) ::sigaction(fatal.number, &action, nullptr);
}

// ---- the forward thread ----

struct Forwarding {
  std::mutex mutex;
  std::condition_variable changed;
  bool running = false;  // the thread runs and its end is published
  bool held = false;
  bool holding = false;  // the thread waits, held
  uint64_t passed_on = 0;
};

Forwarding& forwarding() {
  static Forwarding* const instance = new Forwarding;  // the thread outlives main
  return *instance;
}

void wait_while_held() {
  Forwarding& f = forwarding();
  std::unique_lock lock(f.mutex);
  if (!f.held) return;
  f.holding = true;
  f.changed.notify_all();
  f.changed.wait(lock, [&] { return !f.held; });
  f.holding = false;
}

void count_passed_on() {
  Forwarding& f = forwarding();
  {
    std::lock_guard lock(f.mutex);
    ++f.passed_on;
  }
  f.changed.notify_all();
}

// ---- starting the reporter ----

std::string errno_text(std::string_view what, int error) {
  return fmt::format("{}: {}", what, std::strerror(error));
}

// In the child between fork and exec: async-signal-safe calls only. A failed
// exec reports its errno through `exec_failure`, which the exec closes.
[[noreturn]] void exec_reporter(const char* program, char* const* argv, int socket, int null_in,
                                int exec_failure) {
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::dup2(null_in, STDIN_FILENO);
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  ::fcntl(socket, F_SETFD, 0);
  ::execv(program, argv);
  const int error = errno;
  (void)::write(exec_failure, &error, sizeof error);
  ::_exit(127);
}

// Until the child has exec'd the reporter: its start goes on beside ours.
std::expected<void, std::string> await_exec(int exec_failure, pid_t child,
                                            const std::filesystem::path& program) {
  int error = 0;
  ssize_t got = 0;
  do {
    got = ::read(exec_failure, &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  if (got == 0) return {};
  ::waitpid(child, nullptr, 0);
  return std::unexpected(
      fmt::format("cannot start {}: {}", program.filename().string(), std::strerror(error)));
}

}  // namespace

std::expected<ReporterProcess, std::string> start_crash_reporter(
    const std::filesystem::path& program, const Hello& hello, const ReporterOptions& options) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
    return std::unexpected(errno_text("socketpair", errno));
  }
  UniqueFd own(ends[0]);
  UniqueFd child_end(ends[1]);
  UniqueFd null_in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!null_in) return std::unexpected(errno_text("open /dev/null", errno));
  int failure_pipe[2];
  if (::pipe2(failure_pipe, O_CLOEXEC) != 0) return std::unexpected(errno_text("pipe", errno));
  UniqueFd exec_failure_in(failure_pipe[0]);
  UniqueFd exec_failure_out(failure_pipe[1]);

  // Made before the fork: the child may not allocate.
  std::vector<std::string> words = {program.string(), std::string(kCrashReporterSwitch),
                                    std::to_string(child_end.get())};
  if (options.refuse_tracing) words.emplace_back(kRefuseTracingSwitch);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  const pid_t child = ::fork();
  if (child < 0) return std::unexpected(errno_text("fork", errno));
  if (child == 0) {
    exec_reporter(words[0].c_str(), argv.data(), child_end.get(), null_in.get(),
                  exec_failure_out.get());
  }
  child_end.reset();
  exec_failure_out.reset();
  if (auto exec = await_exec(exec_failure_in.get(), child, program); !exec) {
    return std::unexpected(exec.error());
  }
  // Where tracing is kept to ancestors, the reporter may still trace us.
  ::prctl(PR_SET_PTRACER, child, 0, 0, 0);

  ReporterProcess reporter{child, std::move(own)};
  const std::string greeting = hello_text(hello);
  if (::send(reporter.socket.get(), greeting.data(), greeting.size(), MSG_NOSIGNAL) < 0) {
    const int error = errno;
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return std::unexpected(errno_text("send", error));
  }
  return reporter;
}

void init_minidump_handler(const TelemetryGuard& /*client*/, const ReporterOptions& options) {
  if (env_value("VELLUMCAST_DISABLE_MINIDUMP")) return;
  const Hello hello{release_name(env_value("VELLUMCAST_SENTRY_RELEASE")),
                    reports_folder().value_or("").string()};
  auto started = start_crash_reporter("/proc/self/exe", hello, options);
  if (!started) {
    fmt::print(stderr, "[telemetry] native minidump handler failed to start: {}\n",
               started.error());
    return;
  }
  // Kept for the life of the process: the handler and the thread use it.
  const auto* reporter = new ReporterProcess(std::move(*started));
  const int socket = reporter->socket.get();
  reporter_socket.store(socket);
  reporter_pid.store(reporter->pid);
  install_signal_handler();

  Channel<ScopeMessage> channel = make_channel<ScopeMessage>(kScopeForwardCapacity);
  auto thread = start_detached_thread(
      std::string(kScopeForwardThread),
      [messages = std::make_shared<Receiver<ScopeMessage>>(std::move(channel.receiver)), socket] {
        forward_minidump_scope(std::move(*messages), socket);
      });
  if (!thread) {
    fmt::print(stderr, "[telemetry] minidump scope forwarder failed to start: {}\n",
               thread.error());
    return;  // the sending end is dropped with the channel
  }
  if (publish_scope_forward(std::move(channel.sender))) {
    std::lock_guard lock(forwarding().mutex);
    forwarding().running = true;
  }
  if (const std::optional<std::string> id = install_id()) forward_scope_message(User{*id});
  fmt::print(stderr, "[telemetry] native minidump handler active, scope forwarding enabled\n");
}

void forward_minidump_scope(Receiver<ScopeMessage> messages, int socket) {
  while (std::optional<ScopeMessage> message = messages.recv()) {
    wait_while_held();
    const std::string text = scope_message_text(*message);
    // A reporter that is gone, or a message too large for one packet, loses
    // only this message.
    (void)::send(socket, text.data(), text.size(), MSG_NOSIGNAL);
    count_passed_on();
  }
  while (true) ::pause();
}

std::optional<pid_t> crash_reporter_pid() {
  const pid_t pid = reporter_pid.load();
  if (pid < 0) return std::nullopt;
  return pid;
}

void wait_scope_forwarded() {
  const uint64_t handed_over = scope_messages_handed_over();
  Forwarding& f = forwarding();
  std::unique_lock lock(f.mutex);
  if (!f.running) return;
  f.changed.wait(lock, [&] { return f.held || f.passed_on >= handed_over; });
}

void hold_scope_forward() {
  wait_scope_forwarded();
  Forwarding& f = forwarding();
  {
    std::lock_guard lock(f.mutex);
    if (!f.running) return;
    f.held = true;
  }
  // The thread waits for a message: one that changes nothing, re-setting
  // the user, takes it to the hold with the channel empty.
  forward_scope_message(User{install_id().value_or("")});
  std::unique_lock lock(f.mutex);
  f.changed.wait(lock, [&] { return f.holding; });
}

void release_scope_forward() {
  {
    std::lock_guard lock(forwarding().mutex);
    forwarding().held = false;
  }
  forwarding().changed.notify_all();
  wait_scope_forwarded();
}

}  // namespace vc::observe
