// The crash-reporter process: the program started again as
//   <program> --crash-reporter-server <descriptor> [--refuse-tracing]
// joined to the program that started it by a socket. It keeps its own copy
// of that program's scope from the messages forwarded to it. When the
// program crashes, its signal handler sends a CrashRecord and waits; the
// reporter attaches to every thread of the program (libdw), unwinds and names
// their frames, writes a "crash" report into the program's reports folder and
// answers, so that the program may die. It ends with status 0 once the
// program's end of the socket goes, with or without a crash.
//
// The socket carries packets (SOCK_SEQPACKET), one message each:
//   program -> reporter   a forwarded message or the Hello, as JSON text
//                         a CrashRecord, as its bytes
//   reporter -> program   kAnswered after each crash
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "shell/observe/telemetry.h"

namespace vc::observe {

inline constexpr std::string_view kCrashReporterSwitch = "--crash-reporter-server";
// For tests: the reporter cannot trace, as in a container without ptrace.
inline constexpr std::string_view kRefuseTracingSwitch = "--refuse-tracing";

inline constexpr char kAnswered = 'A';
inline constexpr char kCrashTag = 'X';  // a JSON message starts with '{'

inline constexpr size_t kThreadNameBytes = 64;
inline constexpr size_t kCrashRegisters = 32;

// Filled by the signal handler, so plain bytes only.
struct CrashRecord {
  char tag = kCrashTag;
  int32_t signal = 0;
  int32_t si_code = 0;
  bool has_address = false;
  uint64_t address = 0;
  int32_t thread_id = 0;
  char thread_name[kThreadNameBytes] = {};  // the full name, cut to fit; empty when unnamed
  uint32_t register_count = 0;
  uint64_t registers[kCrashRegisters] = {};  // the ucontext's general registers, in its order
};

// The program's first message: what every report of the reporter carries.
struct Hello {
  std::string release;
  std::string reports;  // the folder
};

std::string scope_message_text(const ScopeMessage& message);
std::string hello_text(const Hello& hello);

// The signals the handler takes.
struct FatalSignal {
  int number;
  std::string_view name;
};
inline constexpr FatalSignal kFatalSignals[] = {
    {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"},   {SIGILL, "SIGILL"},
    {SIGFPE, "SIGFPE"},   {SIGABRT, "SIGABRT"}, {SIGTRAP, "SIGTRAP"},
};

// "SIGSEGV" for the fatal signals, else "signal <n>".
std::string signal_name(int signal);

// The first call of main: with kCrashReporterSwitch in argv, serves the
// program that started this process and then ends it with status 0, so the
// program's own start never runs here. Otherwise returns at once.
void run_crash_reporter_server_if_asked(int argc, char** argv);

}  // namespace vc::observe
