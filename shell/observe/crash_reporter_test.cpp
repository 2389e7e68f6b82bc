// Real crashes: vc-observe starts its crash reporter, records some context and
// dies by a signal; the report its reporter leaves is read back. Under
// AddressSanitizer the sanitizer owns the fatal signals, so these run only in
// builds without it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/base/temp_dir_testing.h"
#include "core/json/codec.h"
#include "core/json/node.h"

namespace vc::observe {
namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__ under -fsanitize=address. The value is a constant, not a
// conditional block, so the tests still compile in a sanitized build and are skipped at run time.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

std::string file_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The reporter outlives the tool it served; as a subreaper the test becomes
// its parent then, and sees how it ended.
void adopt_orphans() {
  // The static makes the prctl run once for the whole process; later fixtures only check the
  // stored result. The setting lasts until this process ends.
  static const bool adopted = ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
  ASSERT_TRUE(adopted);
}

// Whether a child may trace its parent here; where it may not, every crash
// report is the handler's record alone.
bool children_can_trace() {
  // The probe runs once, on first use, and its answer is kept. A forked child tries to seize this
  // process and tells the outcome by its exit status, 0 for success.
  static const bool can = [] {
    const pid_t parent = ::getpid();
    int go[2];
    if (::pipe(go) != 0) return false;
    // Where Yama restricts ptrace, a child may seize its parent only after the parent has named it
    // with PR_SET_PTRACER, and the pid to name exists only after the fork. The pipe settles the
    // order: the child blocks in read until the parent has made the prctl call and written one
    // byte.
    const pid_t child = ::fork();
    if (child == 0) {
      char byte = 0;
      (void)::read(go[0], &byte, 1);  // once the parent allows it
      // The tracer's exit detaches it again.
      ::_exit(::ptrace(PTRACE_SEIZE, parent, nullptr, nullptr) == 0 ? 0 : 1);
    }
    ::prctl(PR_SET_PTRACER, child, 0, 0, 0);
    (void)::write(go[1], "", 1);
    ::close(go[0]);
    ::close(go[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    const bool traced = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::printf("crash reports here: %s\n",
                traced ? "unwound by tracing" : "the handler's record alone (no tracing)");
    return traced;
  }();
  return can;
}

// Until the process ends; its wait status. The cap only stops a hang.
int wait_for_end(pid_t pid) {
  // waitpid serves only children of this process, so the pid must come from a fork here or be a
  // reporter adopted through adopt_orphans. With WNOHANG it returns 0 as long as the process runs,
  // which keeps the loop polling every 10 ms.
  const auto cap = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > cap) {
      ::kill(pid, SIGKILL);
      // The failure is recorded without leaving the function, so the killed process is still
      // reaped and the caller gets its SIGKILL status.
      ADD_FAILURE() << "process " << pid << " did not end";
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status;
}

struct ToolRun {
  int status = 0;
  std::vector<Value> lines;  // what it printed, each a JSON object
  std::string errors;

  // The first printed line's member `key`.
  const Value* find(std::string_view key) const {
    // Searches the lines in the order printed. The pointer leads into `lines`, so it is good only
    // while this ToolRun lives unchanged.
    for (const Value& line : lines) {
      if (const Value* found = line.find(key)) return found;
    }
    return nullptr;
  }
  // Empty when the tool printed no server_pid or printed it as null, which is how a run without a
  // reporter shows.
  std::optional<pid_t> reporter() const {
    const Value* pid = find("server_pid");
    if (pid == nullptr || pid->is_null()) return std::nullopt;
    return static_cast<pid_t>(pid->as_unsigned());
  }
};

// vc-observe in the home, with the calls as its input.
ToolRun run_tool(const testing::TempDir& home, std::string_view calls,
                 const char* disable_minidump = nullptr) {
  (void)home.write("calls.jsonl", calls);
  // The child leaves by _exit on failure, so it neither flushes the test's copied stdio buffers
  // nor runs its exit handlers. Status 126 means the home could not be entered, 127 that the tool
  // could not be started. The relative file names work because chdir comes first.
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(home.path().c_str()) != 0) ::_exit(126);
    ::dup2(::open("calls.jsonl", O_RDONLY), STDIN_FILENO);
    ::dup2(::open("out.jsonl", O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
    ::dup2(::open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
    // Any non-null text sets the variable, "0" included; a null pointer leaves the environment as
    // inherited.
    if (disable_minidump != nullptr) ::setenv("VELLUMCAST_DISABLE_MINIDUMP", disable_minidump, 1);
    ::execl(VC_OBSERVE_TOOL, VC_OBSERVE_TOOL, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ToolRun run;
  // The output files are read only after the tool has ended, so nothing it prints can be missed.
  run.status = wait_for_end(child);
  std::ifstream out(home / "out.jsonl");
  for (std::string line; std::getline(out, line);) {
    // A line that is not valid JSON is left out, so a test sees it as a missing member rather than
    // a parse error.
    if (auto value = parse_value(line)) run.lines.push_back(std::move(*value));
  }
  run.errors = file_text(home / "err.txt");
  return run;
}

// The reports of one kind, in no particular order. With the error_code overload a missing folder
// gives an empty list instead of an exception, and the tests that expect no report rely on that.
// Each file that parses must have a "kind", as its pointer is not checked.
std::vector<Value> reports(const testing::TempDir& home, std::string_view kind) {
  std::vector<Value> found;
  std::error_code error;
  for (const auto& file : fs::directory_iterator(home / ".local/state/vellumcast/Crashes", error)) {
    auto report = parse_value(file_text(file.path()));
    if (report && report->find("kind")->as_string() == kind) found.push_back(std::move(*report));
  }
  return found;
}

std::string install_id_of(const testing::TempDir& home) {
  for (const auto& entry : fs::recursive_directory_iterator(home / ".config")) {
    if (entry.path().filename() == "install-id") return file_text(entry.path());
  }
  // A text rather than an empty string, so that a missing id file cannot match an empty install_id
  // in a report.
  return "(none)";
}

// Copies the texts in the report's order, oldest first, as the tests compare them.
std::vector<std::string> breadcrumb_messages(const Value& report) {
  std::vector<std::string> messages;
  for (const Value& b : report.find("breadcrumbs")->elements()) {
    messages.emplace_back(b.find("message")->as_string());
  }
  return messages;
}

// True only for a death by the signal itself; a process that exits with a code such as 128 +
// signal does not count.
bool died_by(int status, int signal) {
  return WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

class CrashReporter : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and keeps the test body from running.
    if (kSanitized) GTEST_SKIP() << "the sanitizer owns the fatal signals";
    adopt_orphans();
  }
  testing::TempDir home;
};

// Each call ends with a newline, so further calls can be appended directly. server_pid follows the
// handler's start, when there is a reporter to name, and precedes any crash, after which nothing
// more is printed.
constexpr std::string_view kStart =
    "{\"call\":\"init_telemetry\"}\n"
    "{\"call\":\"init_minidump_handler\"}\n"
    "{\"call\":\"server_pid\"}\n";

std::string crash_call(std::string_view kind) {
  return "{\"call\":\"crash\",\"args\":{\"kind\":\"" + std::string(kind) + "\"}}\n";
}

// The tests expect {n} in the message to count from 1: "step {n}" with repeat 3 gives "step 1",
// "step 2" and "step 3".
std::string breadcrumbs_call(std::string_view message, int repeat) {
  return "{\"call\":\"breadcrumb\",\"args\":{\"category\":\"ipc.op\",\"message\":\"" +
         std::string(message) + "\",\"repeat\":" + std::to_string(repeat) + "}}\n";
}

TEST_F(CrashReporter, ASegfaultLeavesTheThreadsTheirFramesAndTheScope) {
  const ToolRun run =
      run_tool(home, std::string(kStart) + breadcrumbs_call("step {n}", 3) + crash_call("segv"));
  EXPECT_TRUE(died_by(run.status, SIGSEGV)) << run.errors;
  EXPECT_NE(run.errors.find("[telemetry] native minidump handler active, scope forwarding enabled"),
            std::string::npos)
      << run.errors;
  ASSERT_TRUE(run.reporter());
  const int reporter = wait_for_end(*run.reporter());
  EXPECT_TRUE(WIFEXITED(reporter) && WEXITSTATUS(reporter) == 0) << "the reporter's status";

  const std::vector<Value> crashes = reports(home, "crash");
  ASSERT_EQ(crashes.size(), 1u);
  const Value& report = crashes[0];
  const Value& crash = *report.find("crash");
  EXPECT_EQ(crash.find("signal")->as_string(), "SIGSEGV");
  EXPECT_EQ(crash.find("address")->as_string(), "0x0");
  EXPECT_EQ(report.find("level")->as_string(), "fatal");
  EXPECT_EQ(breadcrumb_messages(report), (std::vector<std::string>{"step 1", "step 2", "step 3"}));
  EXPECT_EQ(report.find("install_id")->as_string(), install_id_of(home));
  EXPECT_FALSE(crash.find("modules")->elements().empty());

  // Without tracing the report has no thread list to compare, so the checks above are all that can
  // hold.
  if (!children_can_trace()) {
    EXPECT_TRUE(crash.find("threads")->is_null());
    return;
  }
  // The tool prints its own thread ids before it crashes. Comparing them as sets ignores the order
  // in which either side lists the threads.
  std::set<uint64_t> listed;
  for (const Value& id : run.find("crash")->find("threads")->elements())
    listed.insert(id.as_unsigned());
  std::set<uint64_t> reported;
  bool named_the_crashing_function = false;
  for (const Value& thread : crash.find("threads")->elements()) {
    reported.insert(thread.find("id")->as_unsigned());
    // Ids are collected from every thread, but only the crashed thread's frames may supply the
    // function name.
    if (!thread.find("crashed")->as_bool()) continue;
    for (const Value& frame : thread.find("frames")->elements()) {
      const Value* function = frame.find("function");
      // One matching frame anywhere in the stack is enough, since the flag is only ever raised.
      // The null check comes first because a frame may have no function name.
      named_the_crashing_function |=
          !function->is_null() &&
          function->as_string().find("crash_by_null_write") != std::string_view::npos &&
          frame.find("module")->as_string().ends_with("vc-observe");
    }
  }
  EXPECT_EQ(reported, listed) << "every thread of the tool";
  EXPECT_TRUE(named_the_crashing_function) << file_text(home / "out.jsonl");
}

struct CrashCase {
  std::string_view kind;
  int signal;
  std::string_view signal_name;
  std::string_view thread;  // the report's crashing thread
};

TEST_F(CrashReporter, EachKindOfCrashEndsByItsSignalAndIsReported) {
  // The stack case runs out of stack on a thread of its own, so the handler can run there only on
  // an alternate signal stack. That thread's name has 25 characters, more than the 15 Linux keeps
  // for a thread, so the report must get the full name elsewhere.
  const CrashCase cases[] = {
      {"abort", SIGABRT, "SIGABRT", "vc-observe"},
      {"stack", SIGSEGV, "SIGSEGV", "vc-observe-deep-recursion"},
      {"fpe", SIGFPE, "SIGFPE", "vc-observe"},
  };
  for (const CrashCase& c : cases) {
    SCOPED_TRACE(c.kind);
    // A fresh home for each case keeps the count at one; in a shared home the second case would
    // find two reports.
    const testing::TempDir own_home;
    const ToolRun run = run_tool(own_home, std::string(kStart) + crash_call(c.kind));
    EXPECT_TRUE(died_by(run.status, c.signal)) << run.errors;
    // This need not wait for the reporter to end: the tool's handler holds the process until the
    // reporter has answered, and the answer follows the report.
    const std::vector<Value> crashes = reports(own_home, "crash");
    ASSERT_EQ(crashes.size(), 1u) << run.errors;
    EXPECT_EQ(crashes[0].find("crash")->find("signal")->as_string(), c.signal_name);
    EXPECT_EQ(crashes[0].find("thread")->as_string(), c.thread);
    if (run.reporter()) (void)wait_for_end(*run.reporter());
  }
}

TEST_F(CrashReporter, DisabledEvenByZeroStartsNoReporterAndReportsNothing) {
  // The variable's presence disables the reporter, whatever its value, and the crash must still
  // end the tool by its signal.
  const ToolRun run = run_tool(home, std::string(kStart) + crash_call("segv"), "0");
  EXPECT_TRUE(died_by(run.status, SIGSEGV));
  EXPECT_FALSE(run.reporter());
  EXPECT_TRUE(reports(home, "crash").empty());
}

TEST_F(CrashReporter, ACleanExitLeavesNoReportAndTheReporterEndsWell) {
  const ToolRun run = run_tool(home, kStart);
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.errors;
  ASSERT_TRUE(run.reporter());
  const int reporter = wait_for_end(*run.reporter());
  EXPECT_TRUE(WIFEXITED(reporter) && WEXITSTATUS(reporter) == 0);
  // Checked after the reporter has ended, so a report written late would be seen too.
  EXPECT_TRUE(reports(home, "crash").empty());
}

TEST_F(CrashReporter, WithTheForwarderHeldAFullChannelDropsTheNextBreadcrumb) {
  // The channel takes 64 messages while the forwarder is held, so of 65 breadcrumbs b65 is
  // dropped. The captured event shows the process's own scope, the crash report the reporter's
  // copy.
  const ToolRun run = run_tool(
      home,
      std::string(kStart) + "{\"call\":\"hold_forward\"}\n" + breadcrumbs_call("b{n}", 65) +
          "{\"call\":\"release_forward\"}\n"
          "{\"call\":\"capture\",\"args\":{\"level\":\"error\",\"message\":\"in process\"}}\n" +
          crash_call("segv"));
  EXPECT_TRUE(died_by(run.status, SIGSEGV)) << run.errors;
  const std::vector<Value> events = reports(home, "event");
  const std::vector<Value> crashes = reports(home, "crash");
  ASSERT_EQ(events.size(), 1u);
  ASSERT_EQ(crashes.size(), 1u);
  EXPECT_EQ(breadcrumb_messages(events[0]).back(), "b65") << "the scope in the process has it";
  const std::vector<std::string> forwarded = breadcrumb_messages(crashes[0]);
  ASSERT_EQ(forwarded.size(), 64u);
  EXPECT_EQ(forwarded.front(), "b1");
  EXPECT_EQ(forwarded.back(), "b64");
  EXPECT_EQ(crashes[0].find("install_id")->as_string(), install_id_of(home));
  if (run.reporter()) (void)wait_for_end(*run.reporter());
}

TEST_F(CrashReporter, WithTracingRefusedTheRecordAloneIsReported) {
  const ToolRun run =
      run_tool(home,
               "{\"call\":\"init_telemetry\"}\n"
               "{\"call\":\"init_minidump_handler\",\"args\":{\"refuse_tracing\":true}}\n"
               "{\"call\":\"server_pid\"}\n" +
                   crash_call("segv"));
  EXPECT_TRUE(died_by(run.status, SIGSEGV)) << run.errors;
  const std::vector<Value> crashes = reports(home, "crash");
  ASSERT_EQ(crashes.size(), 1u);
  const Value& crash = *crashes[0].find("crash");
  EXPECT_EQ(crash.find("signal")->as_string(), "SIGSEGV");
  EXPECT_EQ(crash.find("address")->as_string(), "0x0");
  EXPECT_TRUE(crash.find("threads")->is_null());
  // Only the fixed start is compared; the text after it gives the cause.
  EXPECT_TRUE(crash.find("unwind_error")->as_string().starts_with("could not trace the program: "))
      << to_json_text(crash);
  // The registers come from the handler's CrashRecord and so need no tracing. The name rip ties
  // this check to x86-64.
  EXPECT_FALSE(crash.find("registers")->find("rip")->as_string().empty());
  if (run.reporter()) (void)wait_for_end(*run.reporter());
}

TEST_F(CrashReporter, AnUnwritableFolderIsLoggedAndTheCrashStillEnds) {
  (void)home.write(".local/state/vellumcast/Crashes", "a file where the folder should be");
  // A regular file in the folder's place stops even root, which permission bits would not. The
  // tool must still die by its signal instead of waiting on a report that cannot be written.
  const ToolRun run = run_tool(home, std::string(kStart) + crash_call("segv"));
  EXPECT_TRUE(died_by(run.status, SIGSEGV));
  EXPECT_NE(run.errors.find("[telemetry] could not write a crash report: "), std::string::npos)
      << run.errors;
  if (run.reporter()) (void)wait_for_end(*run.reporter());
}

}  // namespace
}  // namespace vc::observe
