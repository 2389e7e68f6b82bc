// vc-shell: the shell's named commands over the fake host, with the real
// dispatcher and shared states, one invoke per line, as the page makes them.
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/json/node.h"
#include "core/json/writer.h"
#include "core/playback/frame_message.h"
#include "core/playback/pump_worker.h"
#include "shell/app/checkpoints.h"
#include "shell/app/shell.h"
#include "shell/app/windows.h"
#include "shell/host/channel.h"
#include "shell/host/fake/fake_host.h"
#include "shell/plugins/fake/fake_desktop.h"

namespace {

// Exit status for a command-line argument other than a help flag. A malformed line or a rejected
// invoke is reported on stdout instead and leaves the status at 0.
constexpr int kExitBadArguments = 2;

void print_usage(std::FILE* out) {
  std::fputs(
      "usage: vc-shell < invokes.jsonl\n"
      "Reads one invoke of a named command per line, {\"cmd\":NAME,\"args\":{...}},\n"
      "and awaits it before the next. A channel argument is written {\"channel\":N}.\n"
      "Any other JSON line is the request of one ipc invoke, as vc-engine reads it.\n"
      "A blank line is skipped; a line starting with # is copied out unchanged,\n"
      "once the work that earlier commands left running has ended.\n"
      "Prints, one line each, as they happen:\n"
      "  {\"resolve\":VALUE}                        the invoke resolved\n"
      "  {\"reject\":TEXT}                          it was rejected (a JSON rejection\n"
      "                                          shows its value)\n"
      "  {\"binary\":{\"header\":...,\"pixel_bytes\":N}}  it resolved with raw bytes\n"
      "  {\"frame\":{\"header\":...,\"pixel_bytes\":N}}   a message on a channel\n"
      "  {\"event\":...}                           each \"core://event\" payload\n"
      "  {\"host_event\":NAME,\"payload\":...}       any other event to the page\n"
      "  {\"malformed\":\"<reader failure>\"}       the line is not one JSON value\n"
      "and for a request line what vc-engine prints: its events, frames and the\n"
      "envelope, or {\"rejected\":TEXT}. Events sent after a command's answer by\n"
      "work it left running are printed sorted, before the next # line or at the\n"
      "end. vc-shell runs no preview pump: the play jobs the requests hand it are\n"
      "printed {\"pump_job\":\"play\",\"start\":{\"num\",\"den\"}} there too, and dropped.\n"
      "At the end of input it waits for the\n"
      "work still running, then checkpoints and closes the open project.\n"
      "Preferences and the library folder follow HOME and the XDG variables.\n",
      out);
}

std::mutex print_mutex;

// The caller holds print_mutex, since the text and its newline are separate writes that another
// thread could split. The flush lets a reader at the other end of a pipe see each line as it
// happens.
void write_line(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void print_line(std::string_view line) {
  const std::lock_guard guard(print_mutex);
  write_line(line);
}

// Events that a line's command sends after its answer, from work it left
// running: held, then printed sorted once that work has ended, so that the
// output does not hang on which piece of it finished first.
struct HeldEvents {
  // Atomic because Shell::invoke and the answer callback set it without taking print_mutex, while
  // print_or_hold reads it under that lock.
  std::atomic<bool> after_answer = false;
  std::vector<std::string> lines;  // under print_mutex

  void print_or_hold(std::string line) {
    const std::lock_guard guard(print_mutex);
    // Calls write_line, not print_line: print_mutex is already held here and is not recursive, so
    // locking it again would deadlock.
    if (!after_answer) return write_line(line);
    lines.push_back(std::move(line));
  }
  void print_held() {
    const std::lock_guard guard(print_mutex);
    // The order is that of the finished JSON text, byte by byte, not the order of arrival.
    // Clearing the list afterwards keeps a later settle from printing the same events twice.
    std::sort(lines.begin(), lines.end());
    for (const std::string& line : lines) write_line(line);
    lines.clear();
  }
};

// {"<key>":<json>}, the key a plain word.
std::string one_member_json(std::string_view key, std::string_view json) {
  // The json text goes in verbatim, so it must already be valid JSON: key resolve with null gives
  // {"resolve":null}. Plain text goes through one_member_text instead, whose writer quotes and
  // escapes it.
  return fmt::format(R"({{"{}":{}}})", key, json);
}

std::string one_member_text(std::string_view key, std::string_view text) {
  std::string out;
  vc::JsonWriter writer(out);
  writer.begin_object();
  writer.key(key);
  writer.string(text);
  writer.end_object();
  return out;
}

bool is_blank(std::string_view line) {
  // The carriage return counts as blank because getline strips only the newline, so an empty line
  // of a CRLF file arrives here as one "\r".
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

// Declared ahead of its definition because Shell takes its address as the initial answer_printer.
void print_answer(const vc::host::InvokeAnswer& answer);
using AnswerPrinter = void (*)(const vc::host::InvokeAnswer&);

struct Shell {
  std::atomic<AnswerPrinter> answer_printer = &print_answer;
  HeldEvents held;
  // Members are initialised in the order they are declared: app is built from host, and shell from
  // app, so these three must keep their order.
  std::shared_ptr<vc::host::FakeHost> host = std::make_shared<vc::host::FakeHost>();
  vc::host::AppHandle app{host};
  vc::Channel<vc::PumpJob> pump = vc::make_channel<vc::PumpJob>(std::nullopt);
  vc::shell::ShellApp shell =
      vc::shell::configure_shell(app, {std::make_shared<vc::host::FakeDesktop>(),
                                       nullptr,
                                       {"vellumcast"},
                                       vc::host::app_folders()});

  Shell() {
    // Both callbacks capture this, so the Shell must stay at one address. Its atomic members
    // already rule out copying and moving it.
    host->on_answer([this](const vc::host::InvokeAnswer& answer) {
      answer_printer.load()(answer);
      // Set only after the answer is printed. From here until the next invoke resets the flag,
      // events go to the held list instead of straight to the output.
      held.after_answer = true;
    });
    host->on_emit([this](const vc::host::RecordedEvent& event) {
      if (event.event == "core://event") return held.print_or_hold(event.payload_json);
      std::string name;
      vc::JsonWriter writer(name);
      writer.string(event.event);
      held.print_or_hold(
          fmt::format(R"({{"host_event":{},"payload":{}}})", name, event.payload_json));
    });
    for (const vc::host::WindowDefinition& window : vc::shell::app_windows())
      (void)app.create_window(window);
    // The sending end of the pump channel moves into the app's managed state, while the receiving
    // end stays in this Shell, where print_play_jobs empties it. The state is added before the app
    // is sealed.
    app.manage(std::make_shared<vc::PumpWorkerState>(vc::PumpWorkerState{std::move(pump.sender)}));
    app.seal();
    vc::shell::install_native_menu(app);
  }

  // Awaited; the answer is printed as the command gives it, so that what the
  // command sends after it prints after it.
  void invoke(std::string name, const vc::Value& args, AnswerPrinter printer) {
    // The printer and the cleared flag must be in place before the invoke starts. Otherwise the
    // answer could be printed in the previous line's format, or early events held as if they came
    // after an answer.
    answer_printer.store(printer);
    held.after_answer = false;
    auto answer = host->invoke_answer(shell.commands, std::move(name), vc::to_json_text(args));
    (void)host->await(answer);
  }

  // Until the pools have nothing queued or running, and the main thread
  // nothing to do; then the held events.
  void settle() {
    // The main thread is drained only once the pools are idle, and a non-zero count starts the
    // loop again. The second idle check catches work that reached the pools after the first one.
    while (!(shell.pools->idle() && host->drain_main() == 0 && shell.pools->idle())) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    held.print_held();
    print_play_jobs();
  }

  // The play jobs sent since the last look; nudges are not shown.
  void print_play_jobs() {
    while (true) {
      // A zero timeout makes this a poll: it takes what is already queued and returns at the first
      // look that yields no job. Jobs of other kinds are taken off the queue too, but print
      // nothing.
      vc::Received<vc::PumpJob> got = pump.receiver.recv_for(std::chrono::seconds(0));
      if (got.status != vc::RecvStatus::Received) return;
      if (const auto* play = std::get_if<vc::PumpPlay>(&*got.value)) {
        const vc::Rational& start = play->job.clock.start;
        print_line(fmt::format(R"({{"pump_job":"play","start":{{"num":{},"den":{}}}}})", start.num,
                               start.den));
      }
    }
  }
};

// The page's channel N: its id, and each message printed as a frame as it comes.
std::string fake_channel(uint64_t number) {
  // The id is the number as 32 hex digits padded with zeros, so channel 255 becomes thirty zeros
  // followed by ff.
  std::string id = fmt::format("{:032x}", number);
  struct Printer {
    std::string id;
    void operator()(std::optional<std::vector<uint8_t>> message) const {
      // An empty message ends the chain: the printer returns without registering itself again.
      if (!message) return;
      print_line(R"({"frame":)" + vc::frame_message_summary(*message) + "}");
      // The printer registers a copy of itself for the next message, and does so after printing
      // this one, so that frames of one channel come out in order.
      vc::host::ChannelRegistry::instance().receive(id, std::nullopt, *this);
    }
  };
  vc::host::ChannelRegistry::instance().receive(id, std::nullopt, Printer{id});
  return id;
}

// Each {"channel":N} in the arguments becomes a reference to fake channel N.
vc::Value with_channels(const vc::Value& value) {
  if (value.is_array()) {
    vc::Value out = vc::Value::array();
    for (const vc::Value& item : value.elements()) out.add_element(with_channels(item));
    return out;
  }
  if (!value.is_object()) return value;
  const auto members = value.members();
  // Only an object with this single member and an unsigned number is a channel. {"channel":3} is
  // replaced, while {"channel":-1} or {"channel":3,"x":1} is copied as an ordinary object, its
  // members searched in turn.
  if (members.size() == 1 && members[0].key == "channel" &&
      members[0].value.kind() == vc::NodeKind::Unsigned) {
    vc::Value reference = vc::Value::object();
    reference.set(vc::host::kChannelKey, vc::Value(fake_channel(members[0].value.as_unsigned())));
    return reference;
  }
  vc::Value out = vc::Value::object();
  for (const auto& member : members) out.set(member.key, with_channels(member.value));
  return out;
}

void print_answer(const vc::host::InvokeAnswer& answer) {
  // The raw and JSON rejection forms are tested first; what remains is an InvokeOutcome, which
  // std::get requires. Its value is JSON and is spliced in as it is, but its error is plain text
  // and needs escaping.
  if (const auto* raw = std::get_if<vc::host::RawReply>(&answer)) {
    return print_line(one_member_json("binary", vc::frame_message_summary(raw->bytes)));
  }
  if (const auto* rejection = std::get_if<vc::host::JsonRejection>(&answer)) {
    return print_line(one_member_json("reject", rejection->json_text));
  }
  const auto& outcome = std::get<vc::host::InvokeOutcome>(answer);
  if (outcome) return print_line(one_member_json("resolve", *outcome));
  print_line(one_member_text("reject", outcome.error()));
}

// A request line's answer, printed as vc-engine prints it.
void print_request_answer(const vc::host::InvokeAnswer& answer) {
  // outcome_of reduces the answer to a value or an error text. The value is printed without a
  // "resolve" wrapper, unlike in print_answer.
  const vc::host::InvokeOutcome outcome = vc::host::outcome_of(answer);
  if (outcome) return print_line(*outcome);
  print_line(one_member_text("rejected", outcome.error()));
}

// One ipc invoke of the request.
void run_request(Shell& shell, const vc::Value& request) {
  vc::Value args = vc::Value::object();
  args.set("request", request);
  shell.invoke("ipc", args, &print_request_answer);
}

bool is_invoke(const vc::Value& line) {
  // The find result is checked for null before its kind is read. An object whose cmd is not a
  // string, such as {"cmd":5}, is therefore sent as an ipc request.
  return line.is_object() && line.find("cmd") != nullptr &&
         line.find("cmd")->kind() == vc::NodeKind::String;
}

void run_line(Shell& shell, std::string_view line) {
  auto value = vc::parse_value(line);
  if (!value) return print_line(one_member_text("malformed", value.error().text()));
  if (!is_invoke(*value)) return run_request(shell, *value);
  const vc::Value* args = value->find("args");
  // Stands in for missing args, so the command gets an empty object. with_channels runs before the
  // invoke begins, so the channels are registered by the time the command can send on them.
  const vc::Value none = vc::Value::object();
  shell.invoke(std::string(value->find("cmd")->as_string()),
               with_channels(args != nullptr ? *args : none), &print_answer);
}

}  // namespace

int main(int argc, char** argv) {
  // Both paths in the loop return, so the first argument alone decides: "--help" exits with 0, but
  // "x --help" complains about x and exits with 2.
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      print_usage(stdout);
      return 0;
    }
    std::fprintf(stderr, "vc-shell: unknown argument \"%s\"\n", argv[i]);
    print_usage(stderr);
    return kExitBadArguments;
  }
  Shell shell;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (is_blank(line)) continue;
    // Only a # in the first column counts; with a space before it the line goes to run_line.
    // Settling first puts the held events of earlier commands above the copied line.
    if (line.starts_with('#')) {
      shell.settle();
      print_line(line);
      continue;
    }
    run_line(shell, line);
  }
  // The background work must have ended before the checkpoint, which closes the project that work
  // may still be using.
  shell.settle();
  vc::shell::shutdown_checkpoint(shell.app);
  return 0;
}
