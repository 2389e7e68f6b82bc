#include "fuzz/request_lines.h"

#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>

#include "core/ipc/dispatcher.h"
#include "core/ipc/event.h"
#include "core/ipc/event_sink.h"
#include "core/ipc/reply.h"
#include "core/ipc/request.h"
#include "core/ipc/request_writer.h"
#include "core/ipc/session.h"
#include "core/json/node.h"
#include "fuzz/harness.h"
#include "fuzz/memory_vfs.h"
#include "fuzz/sandbox.h"
#include "tools/vc-engine/fixture_project.h"

namespace vc::fuzz {

namespace {

constexpr const char* kProjectName = "talk.vellumcast";

struct FixtureFile {
  std::filesystem::path name;
  std::string bytes;
};

struct RequestSandbox {
  std::filesystem::path root;
  std::vector<FixtureFile> fixture;
  bool entered = false;
};

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void put_little_endian(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Four seconds of a 440 Hz tone as 8 kHz mono 16-bit PCM, the fixture's
// duration: media the decoders read to the end.
std::string tone_wav() {
  constexpr uint32_t kRate = 8000;
  constexpr uint32_t kSamples = 4 * kRate;
  constexpr uint32_t kDataBytes = kSamples * 2;
  std::string out = "RIFF";
  put_little_endian(out, 36 + kDataBytes, 4);
  out += "WAVEfmt ";
  put_little_endian(out, 16, 4);         // format block size
  put_little_endian(out, 1, 2);          // PCM
  put_little_endian(out, 1, 2);          // mono
  put_little_endian(out, kRate, 4);      // samples per second
  put_little_endian(out, kRate * 2, 4);  // bytes per second
  put_little_endian(out, 2, 2);          // bytes per frame
  put_little_endian(out, 16, 2);         // bits per sample
  out += "data";
  put_little_endian(out, kDataBytes, 4);
  for (uint32_t i = 0; i < kSamples; ++i) {
    const double phase = 2 * std::numbers::pi * 440 * i / kRate;
    const auto sample = static_cast<int16_t>(std::lround(8000 * std::sin(phase)));
    put_little_endian(out, static_cast<uint16_t>(sample), 2);
  }
  return out;
}

// The fixture made once through vc-fixture's own code, kept as the bytes of
// its files, so that each input starts from the same project.
std::vector<FixtureFile> make_fixture(const std::filesystem::path& root) {
  const std::filesystem::path folder = make_unique_folder(root, "fixture-");
  const std::filesystem::path caller_folder = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  write_bytes("talk.wav", tone_wav());
  auto made = make_fixture_project(kProjectName, read_bytes(VC_FIXTURE_SPEC));
  if (!made) std::fprintf(stderr, "fuzz request: fixture: %s\n", made.error().c_str());
  check(made.has_value(), "the fixture project is made");
  std::vector<FixtureFile> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    files.push_back({entry.path().filename(), read_bytes(entry.path())});
  }
  std::filesystem::current_path(caller_folder);
  std::filesystem::remove_all(folder);
  return files;
}

RequestSandbox prepare_sandbox() {
  RequestSandbox sandbox;
  sandbox.root = std::filesystem::canonical(make_unique_folder(scratch_parent(), "request-"));
  sandbox.fixture = make_fixture(sandbox.root);
  // Made on the disk's SQLite; from here on SQLite keeps its files in memory.
  install_memory_vfs();
  // SQLite's and the engine's temporary files go inside too.
  ::setenv("TMPDIR", sandbox.root.c_str(), 1);
  auto entered = enter_write_sandbox(sandbox.root);
  sandbox.entered = entered.has_value();
  if (!entered) {
    std::fprintf(stderr, "fuzz request: %s; requests are decoded but not run\n",
                 entered.error().c_str());
  }
  return sandbox;
}

RequestSandbox& request_sandbox() {
  static RequestSandbox sandbox = prepare_sandbox();
  return sandbox;
}

// What decode_ipc_request accepts writes as its canonical text, which decodes
// to the same request and writes the same text again.
void check_canonical(const IpcRequest& request) {
  const std::string canonical = ipc_request_text(request);
  auto canonical_tree = parse_value(canonical);
  check(canonical_tree.has_value(), "the canonical request is JSON");
  auto again = decode_ipc_request(*canonical_tree);
  check(again.has_value() && *again == request, "the canonical request decodes equal");
  check(ipc_request_text(*again) == canonical, "the canonical request rewrites to itself");
}

class CheckingSink final : public EventSink {
 public:
  void emit(EngineEvent event) override {
    check(parse_value(event_text(event)).has_value(), "an event writes as JSON");
  }
  void send_frame(std::vector<uint8_t>) override {}
};

std::string run_request(Dispatcher& dispatcher, IpcRequest request) {
  const uint64_t id = request.id;
  CheckingSink sink;
  DispatchResult result = dispatch(dispatcher, std::move(request), sink);
  std::string reply = write_ipc_reply(result.id, std::move(result.outcome));
  check(reply.starts_with("{\"id\":" + std::to_string(id) + ",\"status\":\""),
        "the envelope carries the request's id");
  check(parse_value(reply).has_value(), "the envelope writes as JSON");
  return reply;
}

bool is_skipped(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos || line.starts_with('#');
}

std::vector<std::string_view> lines_of(std::string_view input) {
  std::vector<std::string_view> lines;
  while (!input.empty()) {
    const size_t end = input.find('\n');
    lines.push_back(input.substr(0, end));
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  }
  return lines;
}

// Every input starts from an empty sandbox: a request may have written
// anywhere inside it, beside the input's folder too ("../x").
void empty_sandbox(const std::filesystem::path& root) {
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    std::filesystem::remove_all(entry.path());
  }
}

// The lines against an open dispatcher, ended as vc-engine ends: checkpoint,
// then close regardless.
std::vector<std::string> run_lines(std::string_view input, bool entered) {
  Dispatcher dispatcher;
  std::vector<std::string> replies;
  if (entered) {
    const std::string opened = run_request(dispatcher, {0, ops::OpenProject{{kProjectName}}});
    check(opened.starts_with(R"({"id":0,"status":"ok")"), "the fixture project opens");
  }
  for (std::string_view line : lines_of(input)) {
    if (is_skipped(line)) continue;
    auto tree = parse_value(line);
    if (!tree) continue;
    auto request = decode_ipc_request(*tree);
    if (!request) continue;
    check_canonical(*request);
    if (entered) replies.push_back(run_request(dispatcher, std::move(*request)));
  }
  (void)checkpoint_project(dispatcher);
  close_session(dispatcher);
  return replies;
}

}  // namespace

// The fixture's files go both to the sandbox, for what the engine does with
// the file system, and to SQLite's memory files, where its database is run.
std::vector<std::string> run_request_lines(std::string_view input) {
  RequestSandbox& sandbox = request_sandbox();
  const std::filesystem::path folder = sandbox.root / "input";
  std::filesystem::create_directory(folder);
  for (const FixtureFile& file : sandbox.fixture) {
    write_bytes(folder / file.name, file.bytes);
    put_memory_file((folder / file.name).string(), file.bytes);
  }
  const std::filesystem::path caller_folder = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  std::vector<std::string> replies = run_lines(input, sandbox.entered);
  std::filesystem::current_path(caller_folder);
  empty_sandbox(sandbox.root);
  clear_memory_files();
  return replies;
}

}  // namespace vc::fuzz
