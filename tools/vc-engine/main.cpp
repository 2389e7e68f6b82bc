// vc-engine: the engine driven over the ipc protocol, one request per line, as
// the shell's ipc road calls it: decode, dispatch under the dispatcher mutex,
// the events as they are emitted, then the reply envelope. With --canonical it
// only decodes each request and prints it back in its canonical form.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/heap_setting.h"
#include "core/ipc/dispatcher.h"
#include "core/ipc/event.h"
#include "core/ipc/event_sink.h"
#include "core/ipc/reply.h"
#include "core/ipc/request.h"
#include "core/ipc/request_writer.h"
#include "core/json/node.h"
#include "core/json/writer.h"
#include "core/playback/frame_message.h"

namespace {

constexpr int kExitBadArguments = 2;

void print_usage(std::FILE* out) {
  std::fputs(
      "usage: vc-engine [--canonical] < requests.jsonl\n"
      "Reads one request per line: the JSON of the `request` argument of one ipc\n"
      "invoke, such as {\"id\":1,\"op\":\"openProject\",\"path\":\"talk.vellumcast\"}.\n"
      "A blank line is skipped; a line starting with # is copied out unchanged.\n"
      "Each request prints, one line each, as they happen:\n"
      "  {\"malformed\":\"<reader failure>\"}       the line is not one JSON value\n"
      "  {\"rejected\":\"invalid args `request` for command `ipc`: <failure>\"}\n"
      "                                          the request does not decode; nothing runs\n"
      "  {\"event\":...}                           each engine event emitted\n"
      "  {\"frame\":{\"header\":{...},\"pixel_bytes\":N}}  each preview frame sent\n"
      "  {\"id\":...,\"status\":...}                 the reply envelope\n"
      "At the end of input the open project is checkpointed and closed. Engine\n"
      "log lines go to standard error.\n"
      "--canonical runs nothing: each request that decodes prints as the engine\n"
      "reads it, every field in declaration order with its default filled in;\n"
      "the others print their malformed or rejected line.\n",
      out);
}

void print_line(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// {"<key>":"<text>"}
std::string one_member(std::string_view key, std::string_view text) {
  std::string out;
  vc::JsonWriter writer(out);
  writer.begin_object();
  writer.key(key);
  writer.string(text);
  writer.end_object();
  return out;
}

// Writes each event and frame as it is sent, before the request's envelope.
class PrintingSink final : public vc::EventSink {
 public:
  void emit(vc::EngineEvent event) override { print_line(vc::event_text(event)); }
  void send_frame(std::vector<uint8_t> bytes) override {
    print_line(R"({"frame":)" + vc::frame_message_summary(bytes) + "}");
  }
};

bool is_blank(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

// The shell's Dispatcher behind its mutex, one request at a time.
struct Engine {
  std::mutex mutex;
  vc::Dispatcher dispatcher;
};

// The request of a line, or none once its failure is printed.
std::optional<vc::IpcRequest> read_request(std::string_view line) {
  auto value = vc::parse_value(line);
  if (!value) {
    print_line(one_member("malformed", value.error().text()));
    return std::nullopt;
  }
  auto request = vc::decode_ipc_request(*value);
  if (!request) {
    print_line(one_member("rejected", vc::invalid_args_text("request", "ipc", request.error())));
    return std::nullopt;
  }
  return std::move(*request);
}

void print_canonical(std::string_view line) {
  if (auto request = read_request(line)) print_line(vc::ipc_request_text(*request));
}

void run_line(Engine& engine, std::string_view line) {
  auto request = read_request(line);
  if (!request) return;
  PrintingSink sink;
  std::scoped_lock lock(engine.mutex);
  vc::DispatchResult result = vc::dispatch(engine.dispatcher, std::move(*request), sink);
  print_line(vc::write_ipc_reply(result.id, std::move(result.outcome)));
}

// As the shell does on exit: checkpoint, log a failure, close regardless.
void shut_down(Engine& engine) {
  std::scoped_lock lock(engine.mutex);
  if (auto checkpoint = vc::checkpoint_project(engine.dispatcher); !checkpoint) {
    std::fprintf(stderr, "[shell shutdown] checkpoint failed: %s\n",
                 checkpoint.error().message.c_str());
  }
  vc::close_session(engine.dispatcher);
}

}  // namespace

int main(int argc, char** argv) {
  vc::set_engine_heap_thresholds();
  bool canonical = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      print_usage(stdout);
      return 0;
    }
    if (argument == "--canonical") {
      canonical = true;
      continue;
    }
    std::fprintf(stderr, "vc-engine: unknown argument \"%s\"\n", argv[i]);
    print_usage(stderr);
    return kExitBadArguments;
  }
  // A canonical run has no engine to run requests in.
  std::optional<Engine> engine;
  if (!canonical) engine.emplace();
  std::string line;
  while (std::getline(std::cin, line)) {
    if (is_blank(line)) continue;
    if (line.starts_with('#')) {
      print_line(line);
      continue;
    }
    if (engine) {
      run_line(*engine, line);
    } else {
      print_canonical(line);
    }
  }
  if (engine) shut_down(*engine);
  return 0;
}
