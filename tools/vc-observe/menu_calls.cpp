/*
 * Runs one named call at a time against a single menu that lives for the whole process.
 * run_menu_call finds the name in kCalls, passes the arguments through homed_args and hands them
 * to a handler, which decodes them into a small struct and drives the menu code. State calls
 * answer with the number of installs, while click and activate answer with the events not yet
 * shown. Since the calls share one MenuRun, what an earlier call stored, refused or emitted
 * affects the later ones, and their order matters.
 */
#include "menu_calls.h"

#include <fmt/format.h>
#include <stdlib.h>

#include <memory>

#include "core/json/codec.h"
#include "core/json/record.h"
#include "shell/host/fake/fake_host.h"
#include "shell/menu/menu.h"
#include "shell/menu/menu_state.h"

namespace vc::observe_tool {
namespace menu_calls {

using host::MenuItem;
using Kind = MenuItem::Kind;

// Flattens a read error to plain text, so a handler can return it unchanged as its own failed
// result.
template <class T>
std::expected<T, std::string> decode(const Value& args) {
  auto decoded = read_value<T>(args);
  if (!decoded) return std::unexpected(decoded.error().text());
  return std::move(*decoded);
}

// With no submenu given, call_menu lists the whole menu.
struct SubmenuArg {
  std::optional<std::string> submenu;
};
template <class = void>
auto json_record(RecordTag<SubmenuArg>) {
  return record<SubmenuArg>("SubmenuArg", field("submenu", &SubmenuArg::submenu));
}
struct OpenArg {
  bool open = false;
};
template <class = void>
auto json_record(RecordTag<OpenArg>) {
  return record<OpenArg>("OpenArg", field("open", &OpenArg::open));
}
struct ViewSyncArgs {
  bool enabled = false;
  // Left as a raw Value because its keys are data, not fixed fields. call_view_sync checks that it
  // is an object of booleans.
  Value checked;  // surface id to bool
};
template <class = void>
auto json_record(RecordTag<ViewSyncArgs>) {
  return record<ViewSyncArgs>("ViewSyncArgs", field("enabled", &ViewSyncArgs::enabled),
                              field("checked", &ViewSyncArgs::checked));
}
struct IdArg {
  std::string id;
};
template <class = void>
auto json_record(RecordTag<IdArg>) {
  return record<IdArg>("IdArg", field("id", &IdArg::id));
}
// Both settings are sent to the host on each call, so a field left out does not keep its earlier
// value: call_refuse sends "" or false in its place.
struct RefuseArgs {
  std::optional<std::string> id;
  std::optional<bool> install;
};
template <class = void>
auto json_record(RecordTag<RefuseArgs>) {
  return record<RefuseArgs>("RefuseArgs", field("id", &RefuseArgs::id),
                            field("install", &RefuseArgs::install));
}
struct EnvArgs {
  std::string name;
  // Empty means unset the variable. A given empty string still sets it, to empty text.
  std::optional<std::string> value;
};
template <class = void>
auto json_record(RecordTag<EnvArgs>) {
  return record<EnvArgs>("EnvArgs", field("name", &EnvArgs::name), field("value", &EnvArgs::value));
}

// The program's menu on the fake host: started at the first menu call.
struct MenuRun {
  // Must stay above `app`: members are initialised in order of declaration, and `app` is built
  // from this pointer.
  std::shared_ptr<host::FakeHost> host = std::make_shared<host::FakeHost>();
  host::AppHandle app{host};
  // Index of the first host event not yet shown; new_events moves it to the end of the list.
  size_t events_seen = 0;
};

// As the program starts: the main window, the initial menu and the click
// handler, then the set-up hook's cached labels and Open Recent.
std::unique_ptr<MenuRun> start_menu() {
  // The stores are handed over before seal(), and the first install comes before the cached labels
  // and Open Recent are applied. A window or an install that fails is reported on stderr and
  // start-up goes on. Events emitted in here are not skipped: events_seen is still 0, so the first
  // click or activate lists them too.
  auto run = std::make_unique<MenuRun>();
  run->app.manage(shared_stores());
  run->app.seal();
  host::WindowDefinition main;
  main.label = menu::kMenuWindow;
  if (auto made = run->app.create_window(main); !made) {
    fmt::print(stderr, "vc-observe: no main window: {}\n", made.error());
  }
  if (auto initial = menu::build_app_menu(run->app, false, {})) {
    if (auto installed = menu::install_app_menu(run->app, std::move(*initial)); !installed) {
      fmt::print(stderr, "vc-observe: no initial menu: {}\n", installed.error());
    }
  }
  run->app.on_menu_event(
      [app = run->app](const std::string& id) { menu::emit_menu_event(app, id); });
  menu::restore_cached_menu_labels(run->app);
  menu::rebuild_open_recent_menu(run->app);
  return run;
}

// The static runs start_menu once, at the first use. Handlers decode their arguments before they
// come here, so a call with bad arguments does not start the menu. call_env never comes here, so
// variables can be set before the start.
MenuRun& menu_run() {
  static std::unique_ptr<MenuRun> run = start_menu();
  return *run;
}

// The switch has no default, so a compiler can warn about a new kind. The "?" covers a value
// outside the enumerators.
std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::Command:
      return "command";
    case Kind::Check:
      return "check";
    case Kind::Submenu:
      return "submenu";
    case Kind::Separator:
      return "separator";
    case Kind::Standard:
      return "standard";
  }
  return "?";
}

// One line per entry: kind, id, 'text', on|off, then ticked|unticked or the
// accelerator; a submenu's entries follow it, indented.
void entry_lines(const MenuItem& item, int depth, std::vector<std::string>& lines) {
  // Pads an empty string to twice the depth: depth 1 gives two spaces, depth 2 four. A ticked
  // check item with id a and label B, enabled at depth 1, becomes "  check a 'B' on ticked", and
  // its accelerator, if there is one, follows the tick. A separator stops after its kind.
  std::string line = fmt::format("{:{}}{}", "", depth * 2, kind_name(item.kind));
  if (item.kind == Kind::Standard)
    line += fmt::format("[{}]", host::standard_item_text(item.standard));
  if (item.kind != Kind::Separator) {
    if (!item.id.empty()) line += " " + item.id;
    line += fmt::format(" '{}' {}", item.label, item.enabled ? "on" : "off");
    if (item.kind == Kind::Check) line += item.checked ? " ticked" : " unticked";
    if (!item.accelerator.empty()) line += " " + item.accelerator;
  }
  // The parent's line goes in before the recursion, which is what puts a submenu's entries below
  // it.
  lines.push_back(std::move(line));
  for (const MenuItem& child : item.items) entry_lines(child, depth + 1, lines);
}

MenuCallOutput result(TextResult text) {
  return {std::move(text), {}};
}

// What a state call shows: the menus the host has had set so far.
MenuCallOutput installs() {
  // The doubled braces print as single ones, so two installs read {"installs":2}. The count is a
  // running total, so a state call that installs nothing repeats the number before it.
  return result(fmt::format(R"({{"installs":{}}})", menu_run().host->menu_installs()));
}

MenuCallOutput call_menu(const Value& args) {
  auto a = decode<SubmenuArg>(args);
  if (!a) return result(std::unexpected(a.error()));
  MenuRun& run = menu_run();
  std::optional<host::MenuModel> menu = run.host->menu(menu::kMenuWindow);
  if (!menu) return result("null");
  // Echoes the requested id, or "all". An id that matches no submenu gives this echo with no lines
  // after it.
  MenuCallOutput out = result(to_json_text(a->submenu.value_or("all")));
  for (const MenuItem& submenu : menu->submenus) {
    // Compares top-level ids only; a nested submenu is shown as part of its parent and cannot be
    // asked for alone.
    if (!a->submenu || *a->submenu == submenu.id) entry_lines(submenu, 1, out.lines);
  }
  return out;
}

MenuCallOutput call_labels(const Value& args) {
  auto a = decode_labels_call(args);
  if (!a) return result(std::unexpected(a.error()));
  menu::set_menu_labels(menu_run().app, a->language, a->labels);
  return installs();
}

MenuCallOutput call_project_open(const Value& args) {
  auto a = decode<OpenArg>(args);
  if (!a) return result(std::unexpected(a.error()));
  menu::set_menu_project_open(menu_run().app, a->open);
  return installs();
}

MenuCallOutput call_enable_projects(const Value&) {
  menu::enable_projects_menu_item(menu_run().app);
  return installs();
}

MenuCallOutput call_view_sync(const Value& args) {
  auto a = decode<ViewSyncArgs>(args);
  if (!a) return result(std::unexpected(a.error()));
  if (!a->checked.is_object()) return result(std::unexpected("checked must be an object"));
  menu::ViewChecks checked;
  for (const auto& member : a->checked.members()) {
    // One value that is not a boolean refuses the whole call. The state is stored after the loop,
    // so no partial set of checks gets through.
    if (member.value.kind() != NodeKind::Boolean)
      return result(std::unexpected("checks must be booleans"));
    checked.emplace(member.key.view(), member.value.as_bool());
  }
  menu::store_view_menu_state(menu_run().app, a->enabled, checked);
  return installs();
}

MenuCallOutput call_recents_refresh(const Value&) {
  menu::rebuild_open_recent_menu(menu_run().app);
  return installs();
}

// The events emitted since the last look, each {event: payload}.
std::string new_events(MenuRun& run) {
  const std::vector<host::RecordedEvent> events = run.host->events();
  std::string text = "[";
  // With events_seen at 3 and five events recorded, this prints indexes 3 and 4. The name is
  // quoted here, while the payload goes in as it is because it already is JSON: [{"a":1},{"b":2}],
  // or [] when nothing is new.
  for (size_t i = run.events_seen; i < events.size(); ++i) {
    if (text.size() > 1) text += ",";
    text += fmt::format("{{{}:{}}}", to_json_text(events[i].event), events[i].payload_json);
  }
  run.events_seen = events.size();
  return text + "]";
}

MenuCallOutput call_click(const Value& args) {
  auto a = decode<IdArg>(args);
  if (!a) return result(std::unexpected(a.error()));
  MenuRun& run = menu_run();
  // Calls the handler directly, without the host's menu, so the id need not belong to an installed
  // entry. call_activate takes the way through the host.
  menu::emit_menu_event(run.app, a->id);
  return result(new_events(run));
}

MenuCallOutput call_activate(const Value& args) {
  auto a = decode<IdArg>(args);
  if (!a) return result(std::unexpected(a.error()));
  MenuRun& run = menu_run();
  // When the host turns the click down, its error is the answer and events_seen stays put, so
  // unseen events wait for the next look.
  if (auto clicked = run.host->activate_menu_item(menu::kMenuWindow, a->id); !clicked) {
    return result(std::unexpected(clicked.error()));
  }
  // Runs the queued main-thread work before the events are read; what that work emits would
  // otherwise appear only in a later call's answer.
  run.host->drain_main();
  return result(new_events(run));
}

MenuCallOutput call_refuse(const Value& args) {
  auto a = decode<RefuseArgs>(args);
  if (!a) return result(std::unexpected(a.error()));
  MenuRun& run = menu_run();
  run.host->refuse_menu_entry(a->id.value_or(""));
  run.host->refuse_menu_install(a->install.value_or(false));
  return result("null");
}

MenuCallOutput call_env(const Value& args) {
  auto a = decode<EnvArgs>(args);
  if (!a) return result(std::unexpected(a.error()));
  // The last argument of setenv, 1, replaces an existing value. The change is to this process's
  // environment, so it lasts for the calls that follow.
  if (a->value) {
    ::setenv(a->name.c_str(), a->value->c_str(), 1);
  } else {
    ::unsetenv(a->name.c_str());
  }
  return result("null");
}

struct Call {
  std::string_view name;
  MenuCallOutput (*run)(const Value& args);
};

// A new call needs a row here and a line in menu_calls_usage; nothing ties the two together.
constexpr Call kCalls[] = {
    {"menu", call_menu},
    {"labels", call_labels},
    {"project_open", call_project_open},
    {"enable_projects", call_enable_projects},
    {"view_sync", call_view_sync},
    {"recents_refresh", call_recents_refresh},
    {"click", call_click},
    {"activate", call_activate},
    {"refuse", call_refuse},
    {"env", call_env},
};

}  // namespace menu_calls

// An empty optional means only that the name is unknown. Arguments that homed_args refuses belong
// to a known call, so they come back as a failed result.
std::optional<MenuCallOutput> run_menu_call(std::string_view name, const Value& args) {
  for (const menu_calls::Call& call : menu_calls::kCalls) {
    if (call.name != name) continue;
    auto homed = homed_args(args);
    if (!homed) return menu_calls::result(std::unexpected(homed.error()));
    return call.run(*homed);
  }
  return std::nullopt;
}

std::string_view menu_calls_usage() {
  return "The native menu on the fake host, started at the first of these calls as the program\n"
         "starts it (the initial menu, then the cached labels and Open Recent); the state\n"
         "calls print the number of menus installed so far:\n"
         "  menu {[submenu]}                   the installed menu, one entry a line:\n"
         "                                     kind, id, 'text', on|off, ticked or accelerator\n"
         "  labels {language, [labels], [count]} | project_open {open} | enable_projects\n"
         "  view_sync {enabled, checked}       | recents_refresh\n"
         "  click {id}                         the menu-event handler: the events it emitted\n"
         "  activate {id}                      a click through the host\n"
         "  refuse {[id], [install]}           the host refuses that entry, or every install\n"
         "  env {name, [value]}                sets the variable, or unsets it\n";
}

}  // namespace vc::observe_tool
