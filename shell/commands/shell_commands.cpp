/*
 * Builds the table rows that tie a command name to its declared arguments, run mode and handler,
 * and defines the handlers for preferences, harness, menu and window. A handler reads its
 * arguments by position, so the index and type in a get call must match the order and type
 * declared in its row. Preference setters reach the shared host::Stores through stores_of and turn
 * the store's result into the answer, while the menu and window handlers act on the app handle and
 * answer null. shell_commands joins these groups with the frame channel's rows.
 */
#include "shell/commands/shell_commands.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "core/base/env.h"
#include "core/base/poison_mutex.h"
#include "core/base/utf8.h"
#include "shell/app_state/app_state.h"
#include "shell/commands/frame_channel.h"
#include "shell/menu/menu_state.h"
#include "shell/plugins/store.h"
#include "shell/window/close_to_launcher.h"

namespace vc::commands {

namespace {

using OptionalText = std::optional<std::string>;

// A missing store throws instead of giving an error answer, so the handlers below use the
// reference without a check.
host::Stores& stores_of(const CommandCall& call) {
  std::shared_ptr<host::Stores> stores = call.app.state<host::Stores>();
  if (!stores) throw InternalError("the preference store is not registered");
  return *stores;  // the registry keeps it for the application's life
}

// A setter of one text field: its text goes to the store operation.
template <std::expected<void, std::string> (*kStore)(host::Stores&, std::string_view)>
host::InvokeAnswer store_text(const CommandCall& call) {
  return answer_of(kStore(stores_of(call), call.args.get<std::string>(0)));
}

// The store operation is a template argument, so an instantiation is a plain function whose
// address fits a table row: store_flag<&store_benchmark_mode> reads argument 0 as a bool and hands
// it to that one operation.
template <std::expected<void, std::string> (*kStore)(host::Stores&, bool)>
host::InvokeAnswer store_flag(const CommandCall& call) {
  return answer_of(kStore(stores_of(call), call.args.get<bool>(0)));
}

host::InvokeAnswer set_ui_region(const CommandCall& call) {
  // store_text reads a plain string, so the optional region needs its own handler; an empty
  // optional goes on to the store operation as it is.
  return answer_of(app_state::store_ui_region(stores_of(call), call.args.get<OptionalText>(0)));
}

host::InvokeAnswer set_dialog_dir(const CommandCall& call) {
  // Positions 0, 1 and 2 are key, group and dir in the row's order; key and dir are both strings,
  // so swapping them would still compile.
  return answer_of(app_state::store_dialog_dir(stores_of(call), call.args.get<std::string>(0),
                                               call.args.get<OptionalText>(1),
                                               call.args.get<std::string>(2)));
}

host::InvokeAnswer get_app_state(const CommandCall& call) {
  auto view = app_state::load_app_state_view(stores_of(call));
  if (!view) return host::InvokeOutcome(std::unexpected(std::move(view.error())));
  return json_answer(*view);
}

host::InvokeAnswer harness_report(const CommandCall& call) {
  const std::string& line = call.args.get<std::string>(0);
  // Written by length and not as a format, so percent signs and NUL bytes in the line come out
  // unchanged.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  return null_answer();
}

host::InvokeAnswer harness_config(const CommandCall&) {
  const std::optional<std::string_view> media = env_value(kHarnessMediaVariable);
  // Unset, empty and non-UTF-8 values all answer null; the text must be valid UTF-8 to go into a
  // JSON string.
  if (!media || media->empty() || !is_valid_utf8(*media)) return null_answer();
  return json_answer(std::string(*media));
}

host::InvokeAnswer sync_view_menu(const CommandCall& call) {
  menu::store_view_menu_state(call.app, call.args.get<bool>(0), call.args.get<menu::ViewChecks>(1));
  return null_answer();
}

host::InvokeAnswer set_menu_labels(const CommandCall& call) {
  // The qualifier picks the menu's function; the bare name is this handler.
  menu::set_menu_labels(call.app, call.args.get<std::string>(0), call.args.get<menu::Labels>(1));
  return null_answer();
}

host::InvokeAnswer set_close_to_launcher(const CommandCall& call) {
  window::set_close_to_launcher(call.app, call.args.get<bool>(0));
  return null_answer();
}

host::InvokeAnswer ack_close_to_launcher(const CommandCall& call) {
  // The answer is null even for a stale seq, so the caller cannot tell from it whether the
  // acknowledgement counted.
  window::ack_close_to_launcher(call.app, call.args.get<uint64_t>(0), call.args.get<bool>(1));
  return null_answer();
}

constexpr RunMode kMain = RunMode::MainThread;

}  // namespace

std::vector<ShellCommand> preference_commands() {
  using namespace app_state;
  return {
      {"get_app_state", {}, kMain, &get_app_state},
      {"set_ui_theme", {arg<std::string>("theme")}, kMain, &store_text<&store_ui_theme>},
      {"set_ui_language", {arg<std::string>("language")}, kMain, &store_text<&store_ui_language>},
      {"set_ui_region", {arg<OptionalText>("region")}, kMain, &set_ui_region},
      {"set_filler_style", {arg<std::string>("style")}, kMain, &store_text<&store_filler_style>},
      {"set_reader_layout", {arg<std::string>("layout")}, kMain, &store_text<&store_reader_layout>},
      {"set_reopen_last_session",
       {arg<bool>("enabled")},
       kMain,
       &store_flag<&store_reopen_last_session>},
      {"set_benchmark_mode", {arg<bool>("enabled")}, kMain, &store_flag<&store_benchmark_mode>},
      {"set_dialog_dir",
       {arg<std::string>("key"), arg<OptionalText>("group"), arg<std::string>("dir")},
       kMain,
       &set_dialog_dir},
  };
}

std::vector<ShellCommand> harness_commands() {
  return {
      {"harness_report", {arg<std::string>("line")}, kMain, &harness_report},
      {"harness_config", {}, kMain, &harness_config},
  };
}

// The declared names are the JSON keys of the call: {"seq":999,"keepWindow":true} gives
// ack_close_to_launcher 999 at position 0 and true at position 1.
std::vector<ShellCommand> menu_and_window_commands() {
  return {
      {"sync_view_menu",
       {arg<bool>("enabled"), arg<menu::ViewChecks>("checked")},
       kMain,
       &sync_view_menu},
      {"set_menu_labels",
       {arg<std::string>("language"), arg<menu::Labels>("labels")},
       kMain,
       &set_menu_labels},
      {"set_close_to_launcher", {arg<bool>("editorShowing")}, kMain, &set_close_to_launcher},
      {"ack_close_to_launcher",
       {arg<uint64_t>("seq"), arg<bool>("keepWindow")},
       kMain,
       &ack_close_to_launcher},
  };
}

std::vector<ShellCommand> shell_commands() {
  std::vector<ShellCommand> rows;
  // The list deduces one function pointer type, so a new group must have the same signature as
  // these four.
  for (auto group :
       {frame_channel_commands, preference_commands, harness_commands, menu_and_window_commands}) {
    // The loop keeps the vector returned by group() alive until it ends, so its rows can be moved
    // out. Repeated names are not looked for here.
    for (ShellCommand& row : group()) rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace vc::commands
