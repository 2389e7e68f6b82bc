// vc-observe: the shell's services without a window, one call per line, in a
// home of its own (the current folder), so that what a call writes can be
// looked at afterwards.
#include <fmt/format.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/overloaded.h"
#include "core/ipc/model_download_reply.h"
#include "core/json/codec.h"
#include "core/json/node.h"
#include "core/json/record.h"
#include "core/json/writer.h"
#include "core/transcribe/model_download.h"
#include "shell/host/app.h"
#include "shell/host_info/host_info.h"
#include "shell/observe/crash_report.h"
#include "shell/observe/install_id.h"
#include "shell/observe/telemetry.h"

namespace {

namespace fs = std::filesystem;
using vc::Value;
using vc::observe::ScopeMessage;

constexpr int kExitBadArguments = 2;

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
      "With repeat N a call runs N times, {n} in its message counting from 1.\n"
      "Each call prints one line, {NAME: result}, or {\"rejected\": why}; a line that is\n"
      "not JSON prints {\"malformed\": why}. Each message the recorder takes prints\n"
      "{\"forwarded\": message}. Timestamps and the uuids of file names are left out;\n"
      "a new id shows as \"<new v4>\", the run's id inside a text as \"<id>\".\n",
      out);
}

void print_line(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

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
  const fs::path home = fs::current_path();
  const std::pair<const char*, fs::path> variables[] = {
      {"HOME", home},
      {"XDG_CONFIG_HOME", home / ".config"},
      {"XDG_STATE_HOME", home / ".local/state"},
      {"XDG_DATA_HOME", home / ".local/share"},
      {"XDG_CACHE_HOME", home / ".cache"},
  };
  for (const auto& [name, path] : variables) ::setenv(name, path.c_str(), 1);
}

// ---- what a call prints of changing values ----

bool is_new_id(std::string_view id) {
  return vc::observe::is_install_id(id) && id.find_first_of("ABCDEF") == std::string_view::npos &&
         id[8] == '-' && id[13] == '-' && id[14] == '4' && id[18] == '-' && id[23] == '-' &&
         std::string_view("89ab").find(id[19]) != std::string_view::npos;
}

std::string shown_id(std::string_view id) {
  return is_new_id(id) ? "<new v4>" : std::string(id);
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The text with the run's id written "<id>".
std::string with_id_hidden(std::string text) {
  const std::optional<std::string> id = vc::observe::install_id();
  return id ? replace_all(std::move(text), *id, "<id>") : text;
}

std::string mode_text(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return "missing";
  return fmt::format("{:04o}", status.st_mode & 07777);
}

// ---- arguments: each call's record, read by the JSON dialect's rules ----

using CallResult = std::expected<Value, std::string>;

template <class T>
std::expected<T, std::string> decode(const Value& args) {
  auto decoded = vc::read_value<T>(args);
  if (!decoded) return std::unexpected(decoded.error().text());
  return std::move(*decoded);
}

// {n} in a repeated call's message counts from 1.
std::string numbered(std::string_view message, uint64_t n) {
  return replace_all(std::string(message), "{n}", std::to_string(n));
}

struct BreadcrumbArgs {
  std::string category;
  std::string message;
  std::optional<Value> data;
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

// ---- the state of a run ----

struct Run {
  std::optional<vc::observe::TelemetryGuard> guard;
  std::optional<vc::Receiver<ScopeMessage>> recorder;
  bool held = false;
};

Value breadcrumb_value(const vc::observe::Breadcrumb& b) {
  Value out = Value::object();
  out.set("category", Value(b.category));
  out.set("level", vc::to_value(b.level));
  out.set("message", Value(b.message));
  out.set("data", b.data);
  return out;
}

Value scope_message_value(const ScopeMessage& message) {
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
    vc::Received<ScopeMessage> got = run.recorder->recv_for(std::chrono::seconds(0));
    if (got.status != vc::RecvStatus::Received) return;
    print_value(one_member("forwarded", scope_message_value(*got.value)));
  }
}

// ---- the calls ----

CallResult call_init_telemetry(Run& run, const Value&) {
  run.guard.emplace(vc::observe::init_telemetry());
  return Value("started");
}

CallResult call_install_id(Run&, const Value&) {
  const std::optional<std::string> id = vc::observe::install_id();
  Value out = Value::object();
  out.set("id", id ? Value(shown_id(*id)) : Value());
  const fs::path file = vc::host::app_folders().config / vc::observe::kInstallIdFile;
  std::error_code error;
  if (fs::is_directory(file, error)) {
    out.set("file", Value("<folder>"));
  } else if (std::ifstream in(file, std::ios::binary); in) {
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
  return Value(times);
}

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
    kept += vc::observe::capture(a->level, numbered(a->message, n), *tags,
                                 a->extras.value_or(Value::object()))
                ? 1
                : 0;
  }
  return one_member("kept", Value(kept));
}

std::expected<vc::DownloadError, std::string> download_error_of(const DownloadErrorArgs& a) {
  if (a.kind == "io") {
    return vc::DownloadError{vc::IoError{5, "could not write model.bin: Input/output error"}};
  }
  const std::optional<vc::ModelId> model = vc::parse_model_id(a.model.value_or(""));
  if (!model) return std::unexpected(fmt::format("unknown model `{}`", a.model.value_or("")));
  if (a.kind == "checksum_mismatch") {
    return vc::DownloadError{vc::DownloadError::ChecksumMismatch{*model, a.expected.value_or(""),
                                                                 a.computed.value_or("")}};
  }
  if (a.kind == "retries_exhausted") {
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
  if (!run.recorder) {
    vc::Channel<ScopeMessage> channel =
        vc::make_channel<ScopeMessage>(vc::observe::kScopeForwardCapacity);
    if (!vc::observe::publish_scope_forward(std::move(channel.sender))) {
      return std::unexpected("another end is published already");
    }
    run.recorder.emplace(std::move(channel.receiver));
  }
  run.held = a->held;
  return one_member("held", Value(run.held));
}

// A timestamp member of the report's shape is left out; one of another shape
// stays, so that the fault shows.
void drop_timestamp(Value& object) {
  const Value* stamp = object.find("timestamp");
  if (stamp == nullptr || stamp->kind() != vc::NodeKind::String) return;
  const std::string_view text = stamp->as_string();
  const bool shaped = text.size() == 27 && text[4] == '-' && text[10] == 'T' && text[19] == '.' &&
                      text.ends_with('Z');
  if (!shaped) return;
  Value::Object kept;
  for (const auto& m : object.members()) {
    if (m.key != "timestamp") kept.push_back({std::string(m.key), m.value});
  }
  object = Value::from_members(std::move(kept));
}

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
    report->set("install_id", Value(with_id_hidden(std::string(id->as_string()))));
  }
  if (const Value* os = report->find("os"); os != nullptr && *os == this_os_value()) {
    report->set("os", Value("<this machine>"));
  }
  if (const Value* crumbs = report->find("breadcrumbs"); crumbs != nullptr && crumbs->is_array()) {
    Value shown = Value::array();
    for (Value crumb : crumbs->elements()) {
      drop_timestamp(crumb);
      shown.add_element(std::move(crumb));
    }
    report->set("breadcrumbs", std::move(shown));
  }
  if (keys.empty()) return *report;
  Value only = Value::object();
  for (const std::string& key : keys) {
    if (const Value* value = report->find(key)) only.set(key, *value);
  }
  return only;
}

// "<time>-<uuid>.json" for a name of the report's shape.
std::string shown_file_name(const std::string& name) {
  const bool shaped = name.size() == 23 + 1 + 36 + 5 && name[8] == 'T' && name[22] == 'Z' &&
                      is_new_id(std::string_view(name).substr(24, 36)) && name.ends_with(".json");
  return shaped ? "<time>-<uuid>.json" : name;
}

CallResult call_reports(Run&, const Value& args) {
  auto a = decode<ReportsArgs>(args);
  if (!a) return std::unexpected(a.error());
  const std::vector<std::string> keys = a->keys.value_or(std::vector<std::string>{});
  const std::optional<fs::path> folder = vc::observe::reports_folder();
  if (!folder) return one_member("folder", Value());
  const std::vector<fs::path> files = vc::observe::report_files(*folder);
  for (const fs::path& file : files) {
    Value line = Value::object();
    line.set("file", Value(shown_file_name(file.filename().string())));
    line.set("mode", Value(mode_text(file)));
    line.set("report", shown_report(file, keys));
    print_value(one_member("report", std::move(line)));
  }
  Value out = Value::object();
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
  if (local && info.cpu_cores == local && (counted == nullptr || counted->is_null())) {
    Value machine = *reply->find("machine");
    machine.set("cpuCores", Value("<process count>"));
    machine.set("description", Value(replace_all(info.description, fmt::format("{} CPU", *local),
                                                 "<process count> CPU")));
    reply->set("machine", std::move(machine));
  }
  return std::move(*reply);
}

struct Call {
  std::string_view name;
  CallResult (*run)(Run&, const Value& args);
};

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
};

void run_line(Run& run, std::string_view line) {
  auto request = vc::parse_value(line);
  if (!request) {
    print_value(one_member("malformed", Value(request.error().text())));
    return;
  }
  const Value* name = request->is_object() ? request->find("call") : nullptr;
  const Value* args = request->is_object() ? request->find("args") : nullptr;
  const Call* call = nullptr;
  for (const Call& c : kCalls) {
    if (name != nullptr && name->kind() == vc::NodeKind::String && c.name == name->as_string()) {
      call = &c;
    }
  }
  CallResult result =
      call == nullptr
          ? CallResult(std::unexpected(fmt::format(
                "no call named {}", name != nullptr ? vc::to_json_text(*name) : "(missing)")))
          : call->run(run, args != nullptr ? *args : Value::object());
  print_value(result ? one_member(call->name, std::move(*result))
                     : one_member("rejected", Value(result.error())));
  print_forwarded(run);
}

bool is_blank(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

}  // namespace

int main(int argc, char** argv) {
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
  enter_own_home();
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
  return 0;
}
