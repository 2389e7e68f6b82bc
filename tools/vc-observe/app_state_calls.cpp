/*
 * Finds a call by name in a fixed table, swaps {home} in its arguments for the run's folder,
 * decodes them into a small record and hands them to the preference, launcher or read gate
 * services. Results come back as JSON text and refusals as plain text. The calls share one
 * process-wide state: the loaded store, the volume sources and the gated reads by op number. Order
 * matters: volumes affects only gates begun after it, and a queued read must be awaited or
 * cancelled before ungate accepts it. The gates have to be ended before the process exits.
 */
#include "app_state_calls.h"

#include <fmt/format.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <thread>

#include "core/json/codec.h"
#include "core/json/record.h"
#include "core/project/launcher_peek.h"
#include "shell/app_state/app_state.h"
#include "shell/app_state/read_admission.h"
#include "shell/host/app.h"
#include "shell/launcher/launcher_inputs.h"

namespace vc::observe_tool {
namespace {

namespace fs = std::filesystem;
namespace as = vc::app_state;

// Flattens a reader error into its text, so that a handler can return it unchanged as the call's
// refusal.
template <class T>
std::expected<T, std::string> decode(const Value& args) {
  auto decoded = read_value<T>(args);
  if (!decoded) return std::unexpected(decoded.error().text());
  // The return type is another kind of expected, so without the move the record would be copied.
  return std::move(*decoded);
}

// One argument record per shape of call.
struct TextArg {
  // All are optional because several calls share this record and each uses one member; the handler
  // refuses the call when its own member is absent.
  std::optional<std::string> theme, language, style, layout, path;
};
// Being a template, this is instantiated only when something decodes a TextArg. The tag's template
// argument makes this namespace one of those searched for it.
template <class = void>
auto json_record(RecordTag<TextArg>) {
  return record<TextArg>("TextArg", field("theme", &TextArg::theme),
                         field("language", &TextArg::language), field("style", &TextArg::style),
                         field("layout", &TextArg::layout), field("path", &TextArg::path));
}
struct RegionArg {
  // An absent region is not refused: it goes to store_ui_region as nullopt.
  std::optional<std::string> region;
};
template <class = void>
auto json_record(RecordTag<RegionArg>) {
  return record<RegionArg>("RegionArg", field("region", &RegionArg::region));
}
struct EnabledArg {
  bool enabled = false;
};
template <class = void>
auto json_record(RecordTag<EnabledArg>) {
  return record<EnabledArg>("EnabledArg", field("enabled", &EnabledArg::enabled));
}
struct DialogArgs {
  std::string key;
  std::optional<std::string> group;
  // Needed by store_dialog_dir only, which checks for it; the lookup ignores it.
  std::optional<std::string> dir;
};
template <class = void>
auto json_record(RecordTag<DialogArgs>) {
  return record<DialogArgs>("DialogArgs", field("key", &DialogArgs::key),
                            field("group", &DialogArgs::group), field("dir", &DialogArgs::dir));
}
// `count` adds labels "k1": "v1" ... to the given ones.
struct LabelsArgs {
  std::string language;
  // Kept as a raw value so that text_map can check its shape and word the refusal itself.
  std::optional<Value> labels;
  std::optional<uint64_t> count;
};
template <class = void>
auto json_record(RecordTag<LabelsArgs>) {
  return record<LabelsArgs>("LabelsArgs", field("language", &LabelsArgs::language),
                            field("labels", &LabelsArgs::labels),
                            field("count", &LabelsArgs::count));
}
// The store file's text; `fill` sets one key of it to an object of `count`
// entries "k1": "/d1" ... (when the text is an object).
struct FillArgs {
  std::string key;
  uint64_t count = 0;
};
template <class = void>
auto json_record(RecordTag<FillArgs>) {
  return record<FillArgs>("FillArgs", field("key", &FillArgs::key),
                          field("count", &FillArgs::count));
}
struct StoreTextArgs {
  std::string text;
  std::optional<FillArgs> fill;
};
template <class = void>
auto json_record(RecordTag<StoreTextArgs>) {
  return record<StoreTextArgs>("StoreTextArgs", field("text", &StoreTextArgs::text),
                               field("fill", &StoreTextArgs::fill));
}
struct LauncherArgs {
  // Passed on as a raw value, whatever its shape; when absent, a default Value takes its place.
  std::optional<Value> request;
};
template <class = void>
auto json_record(RecordTag<LauncherArgs>) {
  return record<LauncherArgs>("LauncherArgs", field("request", &LauncherArgs::request));
}
struct PeekArgs {
  uint64_t request_id = 0;
  std::string path;
};
template <class = void>
auto json_record(RecordTag<PeekArgs>) {
  return record<PeekArgs>("PeekArgs", field("request_id", &PeekArgs::request_id),
                          field("path", &PeekArgs::path));
}
struct VolumesArgs {
  std::string mountinfo;
};
template <class = void>
auto json_record(RecordTag<VolumesArgs>) {
  return record<VolumesArgs>("VolumesArgs", field("mountinfo", &VolumesArgs::mountinfo));
}
struct GateArgs {
  // Shared by gate, ungate, await and cancel. The op number alone identifies a read after gate has
  // begun it, so the other two members are checked only there.
  uint64_t op = 0;
  std::optional<std::string> label;
  std::optional<std::string> path;
};
template <class = void>
auto json_record(RecordTag<GateArgs>) {
  return record<GateArgs>("GateArgs", field("op", &GateArgs::op), field("label", &GateArgs::label),
                          field("path", &GateArgs::path));
}

// A gated read: running on a thread of its own until it has its outcome.
struct Gate {
  // The read's thread gets a copy of this pointer, not of the flag, so raising the flag here is
  // seen there.
  CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
  // Doubles as the gate's state: valid while the outcome is uncollected, invalid once outcome_text
  // has taken it. The ungate and await calls decide by this.
  std::future<std::expected<GatedRead, std::string>> outcome;
  // Holding it keeps the place in line; destroying the gate gives it up. It stays empty for a read
  // that was cancelled, failed or not gated.
  std::optional<ReadTicket> ticket;  // once it has one
};

struct State {
  // Null until a call first needs it, and again after store_text.
  std::shared_ptr<host::Stores> stores;
  // Each gate copies this as it starts, so a later volumes call does not change reads already
  // under way.
  std::optional<VolumeSources> volumes;
  // A map's entries do not move when others are added or removed, so a reference to one gate stays
  // good while it is in the table.
  std::map<uint64_t, Gate> gates;
};

// Built on first use and destroyed only after main returns, which is why end_app_state_calls
// empties the gates earlier.
State& state() {
  static State s;
  return s;
}

// Ask for this anew in each call: store_text drops the state's store, and a kept reference could
// then dangle.
host::Stores& stores() {
  return *shared_stores();
}

fs::path store_file() {
  return host::app_folders().data / as::kStoreName;
}

// Success has no value to show, so it becomes the JSON text null.
TextResult done(const as::Result<void>& result) {
  if (!result) return std::unexpected(result.error());
  return "null";
}

// A text is quoted and escaped, so a stored text reading null shows as "null" and cannot be
// mistaken for no text.
std::string text_or_null(const std::optional<std::string>& text) {
  return text ? to_json_text(*text) : "null";
}

// Absent labels give an empty map. A single member that is not a text refuses the whole call, so
// nothing is stored from a half-good object.
std::expected<as::TextMap, std::string> text_map(const std::optional<Value>& value) {
  as::TextMap map;
  if (!value) return map;
  if (!value->is_object()) return std::unexpected("labels must be an object");
  for (const auto& member : value->members()) {
    if (member.value.kind() != NodeKind::String) return std::unexpected("labels must be texts");
    map.emplace(member.key.view(), member.value.as_string());
  }
  return map;
}

}  // namespace

// The given labels are checked before any are generated. With count 2 the loop adds k1: v1 and k2:
// v2; with no count the limit is 0 and the loop does not run.
std::expected<LabelsCall, std::string> decode_labels_call(const Value& args) {
  auto a = decode<LabelsArgs>(args);
  if (!a) return std::unexpected(a.error());
  auto labels = text_map(a->labels);
  if (!labels) return std::unexpected(labels.error());
  for (uint64_t n = 1; n <= a->count.value_or(0); ++n) {
    labels->emplace(fmt::format("k{}", n), fmt::format("v{}", n));
  }
  return LabelsCall{a->language, std::move(*labels)};
}

namespace {

// ---- preferences ----

// The record as loaded, in the table's order; a field a save would not write
// shows as null.
TextResult call_load_app_state(const Value&) {
  auto loaded = as::load_app_state(stores());
  if (!loaded) return std::unexpected(loaded.error());
  std::string text = "{";
  for (const as::AppStateField& field : as::app_state_fields()) {
    // The text starts as a lone brace, so a size above 1 means a member is already there and a
    // comma must come first.
    if (text.size() > 1) text += ",";
    text += fmt::format("{}:{}", to_json_text(std::string(field.key)),
                        to_json_text(as::stored_value(*loaded, field).value_or(Value())));
  }
  return text + "}";
}

TextResult call_get_app_state(const Value&) {
  auto view = as::load_app_state_view(stores());
  if (!view) return std::unexpected(view.error());
  return to_json_text(*view);
}

// A setter of one text argument.
template <as::Result<void> (*Setter)(as::Stores&, std::string_view),
          std::optional<std::string> TextArg::*Member>
TextResult call_text_setter(const Value& args) {
  // Setter and Member are fixed at compile time, so this one body serves the theme, language,
  // style and layout calls.
  auto a = decode<TextArg>(args);
  if (!a) return std::unexpected(a.error());
  // Tests only whether the member was given; an empty text counts as given and goes on to the
  // setter.
  if (!((*a).*Member)) return std::unexpected("give the text");
  return done(Setter(stores(), *((*a).*Member)));
}

TextResult call_set_ui_region(const Value& args) {
  auto a = decode<RegionArg>(args);
  if (!a) return std::unexpected(a.error());
  return done(as::store_ui_region(stores(), a->region));
}

template <as::Result<void> (*Setter)(as::Stores&, bool)>
TextResult call_flag_setter(const Value& args) {
  auto a = decode<EnabledArg>(args);
  if (!a) return std::unexpected(a.error());
  return done(Setter(stores(), a->enabled));
}

template <as::Result<void> (*Change)(as::Stores&, std::string_view)>
TextResult call_recent(const Value& args) {
  auto a = decode<TextArg>(args);
  if (!a) return std::unexpected(a.error());
  // The shared record leaves path optional, so the check that it was given has to be made here.
  if (!a->path) return std::unexpected("give the `path`");
  return done(Change(stores(), *a->path));
}

TextResult call_store_dialog_dir(const Value& args) {
  auto a = decode<DialogArgs>(args);
  if (!a) return std::unexpected(a.error());
  if (!a->dir) return std::unexpected("give the `dir`");
  return done(as::store_dialog_dir(stores(), a->key, a->group, *a->dir));
}

TextResult call_lookup_dialog_dir(const Value& args) {
  auto a = decode<DialogArgs>(args);
  if (!a) return std::unexpected(a.error());
  // Two layers come back: an outer error refuses the call, while a lookup that finds no folder is
  // a good result and prints null.
  auto folder = as::lookup_dialog_dir(stores(), a->key, a->group);
  if (!folder) return std::unexpected(folder.error());
  return text_or_null(*folder);
}

TextResult call_store_menu_labels(const Value& args) {
  auto a = decode_labels_call(args);
  if (!a) return std::unexpected(a.error());
  return done(as::store_menu_labels(stores(), a->language, a->labels));
}

TextResult call_read_cached_menu_labels(const Value&) {
  auto labels = as::read_cached_menu_labels(stores());
  if (!labels) return std::unexpected(labels.error());
  // No cached labels at all print null, whereas a cache holding none would print an empty object.
  if (!*labels) return "null";
  Value object = Value::object();
  for (const auto& [key, text] : **labels) object.set(key, Value(text));
  return to_json_text(object);
}

TextResult call_resolve_library_dir(const Value&) {
  auto folder = as::resolve_library_dir(stores());
  if (!folder) return std::unexpected(folder.error());
  return to_json_text(folder->string());
}

// The store file as it is, or "missing".
TextResult call_store_file(const Value&) {
  std::ifstream in(store_file(), std::ios::binary);
  // Any failure to open counts as missing. The word carries its own quotes because results are
  // JSON text, while the file's bytes go out as they are, neither parsed nor escaped.
  if (!in) return R"("missing")";
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes the store file and forgets the loaded store, as a new start would.
TextResult call_store_text(const Value& args) {
  auto a = decode<StoreTextArgs>(args);
  if (!a) return std::unexpected(a.error());
  std::string text = a->text;
  if (a->fill) {
    // Only a fill needs the text to be JSON. Without one the text is written byte for byte, so
    // broken store files can be set up too.
    auto object = parse_value(text);
    if (!object || !object->is_object()) return std::unexpected("fill needs an object text");
    Value filled = Value::object();
    // Counts from 1 up to and including count, so count 2 gives k1: /d1 and k2: /d2, and count 0
    // an empty object.
    for (uint64_t n = 1; n <= a->fill->count; ++n) {
      filled.set(fmt::format("k{}", n), Value(fmt::format("/d{}", n)));
    }
    object->set(a->fill->key, std::move(filled));
    // With a fill the text is written out again from the parsed value, so its original spacing is
    // not kept.
    text = to_json_text(*object);
  }
  // A fresh home has no data folder yet, and opening a file for writing does not create one.
  fs::create_directories(store_file().parent_path());
  // The stream is a temporary: it is flushed and closed at the end of this statement, before the
  // store is dropped.
  std::ofstream(store_file(), std::ios::binary) << text;
  // The next call that needs the store builds a new one. Anyone still holding the old shared
  // pointer keeps the old store.
  state().stores.reset();
  return "null";
}

// ---- the launcher ----

TextResult call_launcher_inputs(const Value& args) {
  auto a = decode<LauncherArgs>(args);
  if (!a) return std::unexpected(a.error());
  auto inputs = launcher::collect_launcher_inputs(stores(), a->request.value_or(Value()));
  if (!inputs) {
    // A failure here is a result, not a refusal, so that its error code can be seen beside its
    // message.
    return fmt::format(R"({{"code":"{}","message":{}}})", ipc_error_code_name(inputs.error().code),
                       to_json_text(inputs.error().message));
  }
  // A file's time differs from run to run.
  Value projects = Value::array();
  for (const LauncherEntry& entry : inputs->projects) {
    Value shown = to_value(entry);
    // Replaced only when there is one, so an entry without a time still shows as such.
    if (entry.modified_ms) shown.set("modified_ms", Value("<time>"));
    projects.add_element(std::move(shown));
  }
  return fmt::format(R"({{"library":{},"projects":{},"request":{}}})",
                     to_json_text(inputs->library), to_json_text(projects),
                     to_json_text(inputs->request));
}

TextResult call_launcher_peek(const Value& args) {
  auto a = decode<PeekArgs>(args);
  if (!a) return std::unexpected(a.error());
  const LauncherPeekResult peek = peek_project_for_launcher(a->path);
  return to_json_text(launcher::make_launcher_peek_event(a->request_id, a->path, peek));
}

// ---- the read gate ----

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a replacement that contains the searched text
  // is not replaced again without end. Putting /r for {home} in {home}/a gives /r/a, and the next
  // search starts at 2. The searched text must not be empty.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TextResult call_volumes(const Value& args) {
  auto a = decode<VolumesArgs>(args);
  if (!a) return std::unexpected(a.error());
  const fs::path home = fs::current_path();
  state().volumes = VolumeSources{a->mountinfo, home / "sys"};
  return "null";
}

// Two spellings of one file, such as a link and its target, give the same key. A path that cannot
// be resolved, for example because it does not exist, is used as given instead of throwing.
fs::path gate_key(const fs::path& path) {
  std::error_code failed;
  fs::path key = fs::canonical(path, failed);
  return failed ? path : key;
}

std::string outcome_text(uint64_t op, Gate& gate) {
  // Blocks until the read's thread is done and leaves the future invalid, so this may run only
  // once per gate. After an error the gate stays in the table, and its op number stays taken until
  // ungate.
  auto outcome = gate.outcome.get();
  if (!outcome) return fmt::format(R"({{"op":{},"error":{}}})", op, to_json_text(outcome.error()));
  const std::string_view said = outcome->cancelled ? "cancelled"
                                : outcome->ticket  ? "ticket"
                                                   : "not gated";
  // Moved into the gate because the local outcome dies on return, and the ticket would be given up
  // with it.
  gate.ticket = std::move(outcome->ticket);
  return fmt::format(R"({{"op":{},"outcome":"{}"}})", op, said);
}

// Starts the read on a thread; its outcome when it has one at once, else
// "queued" as soon as it waits in the key's line (the tool's reads end only
// by its own calls, so a line that is there stays while this call runs).
TextResult call_gate(const Value& args) {
  auto a = decode<GateArgs>(args);
  if (!a) return std::unexpected(a.error());
  if (!a->label || !a->path) return std::unexpected("give the `label` and the `path`");
  // An op number is free again only after ungate, not when its outcome is known.
  if (state().gates.contains(a->op))
    return std::unexpected(fmt::format("op {} gated already", a->op));
  Gate& gate = state().gates[a->op];
  const fs::path key = gate_key(*a->path);
  // Has to be read before the thread starts; afterwards the count might already include this read,
  // and the loop below would wait for a rise that had happened.
  const size_t before = read_gate_queue_depth(key);
  // Everything is captured by value because a queued read outlives this call. The async policy is
  // needed: a deferred read would not start before get, so it would never show in the line.
  gate.outcome = std::async(std::launch::async, [op = a->op, label = *a->label, path = *a->path,
                                                 cancel = gate.cancel, volumes = state().volumes] {
    return as::gate_source_read_for(op, label, path, cancel, volumes);
  });
  // With nobody in the key's line the read has its outcome at once; else it
  // waits, and shows in the line.
  if (before == 0) return outcome_text(a->op, gate);
  // Ends either way: the read finishes without queuing, for instance with an error, or the line
  // grows. If one read was there before, a depth of 2 means this one has joined it.
  while (true) {
    if (gate.outcome.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
      return outcome_text(a->op, gate);
    }
    if (read_gate_queue_depth(key) > before)
      return fmt::format(R"({{"op":{},"queued":true}})", a->op);
    std::this_thread::yield();
  }
}

Gate* gate_of(uint64_t op) {
  const auto found = state().gates.find(op);
  return found == state().gates.end() ? nullptr : &found->second;
}

// Ends a read: its ticket goes to the next in line.
TextResult call_ungate(const Value& args) {
  auto a = decode<GateArgs>(args);
  if (!a) return std::unexpected(a.error());
  Gate* gate = gate_of(a->op);
  // A valid future means that the outcome is uncollected, so a queued read must go through await
  // or cancel first.
  if (gate == nullptr || gate->outcome.valid()) {
    return std::unexpected(fmt::format("op {} has no outcome yet", a->op));
  }
  // Destroys the ticket and frees the op number. The future is invalid by now, so its destructor
  // has no thread to wait for.
  state().gates.erase(a->op);
  return fmt::format(R"({{"op":{}}})", a->op);
}

// Waits for a queued read's outcome, after raising its cancel flag for cancel.
TextResult await_gate(const Value& args, bool cancel) {
  auto a = decode<GateArgs>(args);
  if (!a) return std::unexpected(a.error());
  Gate* gate = gate_of(a->op);
  if (gate == nullptr || !gate->outcome.valid()) {
    return std::unexpected(fmt::format("op {} is not waiting", a->op));
  }
  // Raised before the wait below, which could otherwise last until the line moves. If the read got
  // its ticket before that, the outcome still says so.
  if (cancel) gate->cancel->store(true);
  // Blocks the whole tool, as calls run one after another. A plain await therefore needs the reads
  // ahead to have been ungated first.
  return outcome_text(a->op, *gate);
}

TextResult call_await(const Value& args) {
  return await_gate(args, false);
}
TextResult call_cancel(const Value& args) {
  return await_gate(args, true);
}

struct Call {
  std::string_view name;
  TextResult (*run)(const Value& args);
};

// A new call needs an entry here and a line in app_state_calls_usage, which is kept in step by
// hand.
constexpr Call kCalls[] = {
    {"load_app_state", call_load_app_state},
    {"get_app_state", call_get_app_state},
    {"set_ui_theme", call_text_setter<as::store_ui_theme, &TextArg::theme>},
    {"set_ui_region", call_set_ui_region},
    {"set_ui_language", call_text_setter<as::store_ui_language, &TextArg::language>},
    {"set_filler_style", call_text_setter<as::store_filler_style, &TextArg::style>},
    {"set_reader_layout", call_text_setter<as::store_reader_layout, &TextArg::layout>},
    {"set_benchmark_mode", call_flag_setter<as::store_benchmark_mode>},
    {"set_reopen_last_session", call_flag_setter<as::store_reopen_last_session>},
    {"record_recent", call_recent<as::record_recent_project>},
    {"forget_recent", call_recent<as::forget_recent_project>},
    {"store_dialog_dir", call_store_dialog_dir},
    {"lookup_dialog_dir", call_lookup_dialog_dir},
    {"store_menu_labels", call_store_menu_labels},
    {"read_cached_menu_labels", call_read_cached_menu_labels},
    {"resolve_library_dir", call_resolve_library_dir},
    {"store_file", call_store_file},
    {"store_text", call_store_text},
    {"launcher_inputs", call_launcher_inputs},
    {"launcher_peek", call_launcher_peek},
    {"volumes", call_volumes},
    {"gate", call_gate},
    {"ungate", call_ungate},
    {"await", call_await},
    {"cancel", call_cancel},
};

}  // namespace

std::expected<Value, std::string> homed_args(const Value& args) {
  // Works on the arguments as text, so {home} is replaced at any depth, in nested values as well
  // as in keys. In a run in /r, a path of {home}/a becomes /r/a.
  auto homed = parse_value(replace_all(to_json_text(args), "{home}", fs::current_path().string()));
  if (!homed) return std::unexpected(homed.error().text());
  return std::move(*homed);
}

// Returns shared ownership, so a holder's store stays alive when store_text makes these calls move
// on to a new one.
std::shared_ptr<host::Stores> shared_stores() {
  State& s = state();
  if (!s.stores) s.stores = std::make_shared<host::Stores>(host::app_folders().data);
  return s.stores;
}

// Nullopt means that the name is not in this table, which lets the caller try another one. A known
// name with bad arguments gives an error inside the optional instead.
std::optional<TextResult> run_app_state_call(std::string_view name, const Value& args) {
  for (const Call& call : kCalls) {
    if (call.name != name) continue;
    auto homed = homed_args(args);
    if (!homed) return std::unexpected(homed.error());
    return call.run(*homed);
  }
  return std::nullopt;
}

std::string_view app_state_calls_usage() {
  return "Preferences (app-state.json in the data folder), the library folder, the launcher;\n"
         "{home} in an argument stands for the run's folder:\n"
         "  load_app_state                     the whole record as loaded\n"
         "  get_app_state | set_ui_theme {theme} | set_ui_region {region|null}\n"
         "  set_ui_language {language} | set_filler_style {style} | set_reader_layout {layout}\n"
         "  set_benchmark_mode {enabled} | set_reopen_last_session {enabled}\n"
         "  record_recent {path} | forget_recent {path}\n"
         "  store_dialog_dir {key, [group], dir} | lookup_dialog_dir {key, [group]}\n"
         "  store_menu_labels {language, [labels], [count]}  count adds k1..kN\n"
         "  read_cached_menu_labels | resolve_library_dir\n"
         "  store_file                         the store file's text\n"
         "  store_text {text, [fill: {key, count}]}  writes the store file, as before a start\n"
         "  launcher_inputs {[request]} | launcher_peek {request_id, path}\n"
         "The read gate, over a mount table ({home} is the run's folder):\n"
         "  volumes {mountinfo} | gate {op, label, path} | ungate {op}\n"
         "  await {op} | cancel {op}             a queued read's outcome\n"
         "A path under the run's folder shows it as <home>.\n";
}

void end_app_state_calls() {
  // Collected gates go first. That gives up their tickets, so reads behind them can move, and it
  // leaves only valid futures for the loop, since get on an invalid one is undefined.
  std::erase_if(state().gates, [](const auto& entry) { return !entry.second.outcome.valid(); });
  for (auto& [op, gate] : state().gates) {
    // The flag is raised before the wait, so a read still in line can end without its turn coming.
    gate.cancel->store(true);
    (void)gate.outcome.get();  // a ticket it got goes at once
  }
  state().gates.clear();
}

}  // namespace vc::observe_tool
