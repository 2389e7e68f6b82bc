/*
 * Builds the table of commands that the probe's page invokes. A typical handler reads its
 * arguments with command_arg, rejects with the error of the first that fails, does its work and
 * answers through the Resolver. The two bursts run as jobs on the pool, which is captured by
 * reference and so must outlive the table. Menu clicks and the held channel live in one
 * ProbeState, shared by the handlers that use it and guarded by its mutex. The helpers before the
 * table turn JSON values into menu items and back, and window events into JSON text.
 */
#include "shell/host/probe/probe_commands.h"

#include <array>
#include <mutex>
#include <thread>

#include "core/json/writer.h"

namespace vc::host {
namespace {

std::string json_text(const Value& value) {
  std::string text;
  JsonWriter writer(text);
  write_node(writer, value);
  return text;
}

// The bytes count up from index * 31 and wrap at 256: message 2 of size 3 is 62, 63, 64, and
// message 8 starts at 248 and reaches 0 at its ninth byte. Size 0 gives an empty message.
std::vector<uint8_t> probe_message(uint64_t index, uint64_t size) {
  std::vector<uint8_t> bytes(size);
  for (uint64_t at = 0; at < size; ++at) bytes[at] = probe_byte(index, at);
  return bytes;
}

// ---- the menu model as JSON -------------------------------------------------

struct KindName {
  MenuItem::Kind kind;
  std::string_view name;
};
// Read in both directions: item_from looks up the kind by name, item_value the name by kind. A
// kind without a row here would be written with no "kind" at all.
constexpr std::array kKindNames{
    KindName{MenuItem::Kind::Command, "command"}, KindName{MenuItem::Kind::Check, "check"},
    KindName{MenuItem::Kind::Submenu, "submenu"}, KindName{MenuItem::Kind::Separator, "separator"},
    KindName{MenuItem::Kind::Standard, "standard"},
};
// A name's position is its StandardItem value, cast both ways with no further check, so the order
// must follow that enum: "undo" is 0 and "about" is 10.
constexpr std::array<std::string_view, 11> kStandardNames{
    "undo", "redo", "cut", "copy", "paste", "selectAll",
    "minimize", "maximize", "closeWindow", "quit", "about"};

// A missing key and a value that is not a string both read as empty, so item_from needs no error
// path.
std::string_view text_of(const Value& item, std::string_view key) {
  const Value* found = item.find(key);
  return found != nullptr && found->kind() == NodeKind::String ? found->as_string() : "";
}

bool flag_of(const Value& item, std::string_view key, bool otherwise) {
  const Value* found = item.find(key);
  return found != nullptr && found->kind() == NodeKind::Boolean ? found->as_bool() : otherwise;
}

// Lenient by design of its helpers: an unknown or missing kind or standard name leaves MenuItem's
// default in place. {"kind": "check", "id": "a"} becomes an enabled, unchecked item with an empty
// label. Submenus recurse through "items", to whatever depth the value has.
MenuItem item_from(const Value& value) {
  MenuItem item;
  for (const KindName& row : kKindNames) {
    if (row.name == text_of(value, "kind")) item.kind = row.kind;
  }
  for (size_t i = 0; i < kStandardNames.size(); ++i) {
    if (kStandardNames[i] == text_of(value, "standard")) item.standard = StandardItem(i);
  }
  item.id = text_of(value, "id");
  item.label = text_of(value, "label");
  item.accelerator = text_of(value, "accelerator");
  item.enabled = flag_of(value, "enabled", true);
  item.checked = flag_of(value, "checked", false);
  if (const Value* items = value.find("items"); items != nullptr && items->is_array()) {
    for (const Value& child : items->elements()) item.items.push_back(item_from(child));
  }
  return item;
}

// Turns an item back into the shape item_from reads, except that the accelerator is not written.
// Fields that mean nothing for a kind are left out: a separator has its kind alone, "checked"
// appears on check items, and "items" on submenus, even when empty.
Value item_value(const MenuItem& item) {
  Value value = Value::object();
  for (const KindName& row : kKindNames) {
    if (row.kind == item.kind) value.set("kind", Value(row.name));
  }
  if (item.kind == MenuItem::Kind::Separator) return value;
  if (item.kind == MenuItem::Kind::Standard) {
    value.set("standard", Value(kStandardNames[static_cast<size_t>(item.standard)]));
  }
  if (!item.id.empty()) value.set("id", Value(item.id));
  value.set("label", Value(item.label));
  value.set("enabled", Value(item.enabled));
  if (item.kind == MenuItem::Kind::Check) value.set("checked", Value(item.checked));
  if (item.kind == MenuItem::Kind::Submenu) {
    Value items = Value::array();
    for (const MenuItem& child : item.items) items.add_element(item_value(child));
    value.set("items", std::move(items));
  }
  return value;
}

// A window event as the page sees it: a path that is not UTF-8 as its bytes.
std::string window_event_json(const WindowEvent& event) {
  // Indexed by the event kind's numeric value, so the order must follow that enum. The lookup
  // below uses at(), which throws for a value past the last name instead of reading beyond the
  // array.
  static constexpr std::array<std::string_view, 5> kKinds{
      "drag_enter", "drag_over", "drag_leave", "drop", "close_requested"};
  Value paths = Value::array();
  for (const DroppedPath& path : event.paths) {
    if (const auto* text = std::get_if<std::string>(&path)) {
      paths.add_element(Value(*text));
      continue;
    }
    // JSON text cannot carry arbitrary bytes, so they go as numbers: the two bytes 0x66 0xFF
    // become {"bytes": [102, 255]}.
    Value bytes = Value::array();
    for (const uint8_t byte : std::get<std::vector<uint8_t>>(path)) bytes.add_element(Value(byte));
    Value raw = Value::object();
    raw.set("bytes", std::move(bytes));
    paths.add_element(std::move(raw));
  }
  Value value = Value::object();
  value.set("kind", Value(kKinds.at(static_cast<size_t>(event.kind))));
  value.set("paths", std::move(paths));
  return json_text(value);
}

// ---- the probe's own state ----------------------------------------------------

struct ProbeState {
  // Guards held and clicks. main_thread is set at construction and only read afterwards, so it
  // needs no lock.
  std::mutex mutex;
  std::optional<ChannelHandle> held;
  // The thread that constructs the state, which is the one that calls probe_commands.
  std::thread::id main_thread = std::this_thread::get_id();
  Value clicks = Value::array();
};

// The handler answers with `done`'s error text, or null.
void answer(const Resolver& resolver, const std::expected<void, std::string>& done) {
  if (!done) return resolver.reject(done.error());
  resolver.resolve(Value(nullptr));
}

}  // namespace

// The menu handler and several commands hold the state by shared_ptr, so it lives as long as the
// last of them, past the return of this function.
CommandTable probe_commands(const AppHandle& app, WorkerPool& pool, MenuHandler forward) {
  auto state = std::make_shared<ProbeState>();
  app.on_menu_event([state, forward = std::move(forward)](const std::string& id) {
    {
      const std::lock_guard guard(state->mutex);
      Value click = Value::object();
      click.set("id", Value(id));
      click.set("main", Value(std::this_thread::get_id() == state->main_thread));
      state->clicks.add_element(std::move(click));
    }
    // Called after the lock is released, so a forward that leads back to a command using this
    // mutex cannot deadlock.
    if (forward) forward(id);
  });
  CommandTable commands;
  commands.add("echo", [](const Value& args, Resolver resolver) {
    auto value = command_arg<Value>(args, "echo", "value");
    if (!value) return resolver.reject(std::move(value.error()));
    resolver.resolve(*value);
  });
  commands.add("echo_json", [](const Value& args, Resolver resolver) {
    auto text = command_arg<std::string>(args, "echo_json", "text");
    if (!text) return resolver.reject(std::move(text.error()));
    resolver.resolve_json(std::move(*text));
  });
  commands.add("fail", [](const Value& args, Resolver resolver) {
    auto message = command_arg<std::string>(args, "fail", "message");
    if (!message) return resolver.reject(std::move(message.error()));
    resolver.reject(std::move(*message));
  });
  commands.add("fail_json", [](const Value& args, Resolver resolver) {
    auto error = command_arg<Value>(args, "fail_json", "error");
    if (!error) return resolver.reject(std::move(error.error()));
    // reject_json takes finished text, so the parsed value is written out again first.
    resolver.reject_json(json_text(*error));
  });
  commands.add("burst", [app, &pool](const Value& args, Resolver resolver) {
    auto event = command_arg<std::string>(args, "burst", "event");
    if (!event) return resolver.reject(std::move(event.error()));
    auto count = command_arg<uint32_t>(args, "burst", "count");
    if (!count) return resolver.reject(std::move(count.error()));
    // The job may run after this handler has returned, so it owns its event name and resolver
    // instead of referring to args. One job emits the whole burst, which keeps n in order from 0
    // to count - 1; a count of 0 goes straight to the answer.
    pool.spawn([app, event = std::move(*event), count = *count, resolver = std::move(resolver)] {
      for (uint32_t n = 0; n < count; ++n) {
        std::string payload;
        JsonWriter writer(payload);
        writer.begin_object();
        writer.key("n");
        writer.integer(n);
        writer.key("text");
        // The constant is a string_view whose length counts its NUL, so the text is not cut short
        // there.
        writer.string(kBurstText);
        writer.end_object();
        app.emit(event, std::move(payload));
      }
      resolver.resolve(Value(nullptr));
    });
  });
  commands.add("channel_burst", [&pool](const Value& args, Resolver resolver) {
    auto channel = command_arg<ChannelHandle>(args, "channel_burst", "channel");
    if (!channel) return resolver.reject(std::move(channel.error()));
    auto count = command_arg<uint32_t>(args, "channel_burst", "count");
    if (!count) return resolver.reject(std::move(count.error()));
    auto size = command_arg<uint32_t>(args, "channel_burst", "size");
    if (!size) return resolver.reject(std::move(size.error()));
    pool.spawn([channel = std::move(*channel), count = *count, size = *size,
                resolver = std::move(resolver)] {
      for (uint32_t n = 0; n < count; ++n) {
        // The first failed send ends the burst: the return leaves the job, so later messages are
        // not sent and the resolve below is not reached.
        if (auto sent = channel.send(probe_message(n, size)); !sent) {
          return resolver.reject(std::move(sent.error()));
        }
      }
      resolver.resolve(Value(nullptr));
    });
  });
  commands.add("channel_hold", [state](const Value& args, Resolver resolver) {
    auto channel = command_arg<ChannelHandle>(args, "channel_hold", "channel");
    if (!channel) return resolver.reject(std::move(channel.error()));
    const std::lock_guard guard(state->mutex);
    // Replaces a channel held earlier, whose handle is dropped here.
    state->held = std::move(*channel);
    resolver.resolve(Value(nullptr));
  });
  commands.add("channel_send_held", [state](const Value&, Resolver resolver) {
    // The handle is copied under the lock and used outside it, so a send does not keep menu clicks
    // or other commands waiting.
    std::optional<ChannelHandle> held;
    {
      const std::lock_guard guard(state->mutex);
      held = state->held;
    }
    if (!held) return resolver.reject("no channel is held");
    const std::array<uint8_t, 1> byte{7};
    auto sent = held->send(byte);
    // A failed send resolves with its error text instead of rejecting, so the page can tell it
    // from the rejection above, which means that no channel was held.
    resolver.resolve(sent ? Value(nullptr) : Value(sent.error()));
  });
  commands.add("raw_reply", [](const Value& args, Resolver resolver) {
    auto size = command_arg<uint32_t>(args, "raw_reply", "size");
    if (!size) return resolver.reject(std::move(size.error()));
    // For message 0 each byte is its own offset modulo 256: a reply of 300 bytes ends in 43.
    resolver.resolve_bytes(probe_message(0, *size));
  });
  commands.add("menu_set", [app](const Value& args, Resolver resolver) {
    auto model = command_arg<Value>(args, "menu_set", "model");
    if (!model) return resolver.reject(std::move(model.error()));
    MenuModel menu;
    // A model without a "submenus" array is not an error: the menu stays empty and is set as such.
    if (const Value* submenus = model->find("submenus"); submenus != nullptr && submenus->is_array()) {
      for (const Value& submenu : submenus->elements()) menu.submenus.push_back(item_from(submenu));
    }
    // The resolver knows which window invoked the command, so the menu goes to the caller's own
    // window. The lookup can come back empty, hence the check.
    auto window = app.window(resolver.window());
    if (!window) return resolver.reject("the invoke has no window");
    answer(resolver, window->set_menu(std::move(menu)));
  });
  commands.add("menu_update", [app](const Value& args, Resolver resolver) {
    auto id = command_arg<std::string>(args, "menu_update", "id");
    if (!id) return resolver.reject(std::move(id.error()));
    MenuItemUpdate update;
    // A key that is absent leaves its field of the update unset, which is distinct from an empty
    // label or a false flag.
    if (const Value* label = args.find("label")) update.label = std::string(label->as_string());
    if (const Value* enabled = args.find("enabled")) update.enabled = enabled->as_bool();
    if (const Value* checked = args.find("checked")) update.checked = checked->as_bool();
    auto window = app.window(resolver.window());
    if (!window) return resolver.reject("the invoke has no window");
    answer(resolver, window->update_menu_item(std::move(*id), update));
  });
  commands.add("menu_read", [app](const Value&, Resolver resolver) {
    auto window = app.window(resolver.window());
    // No window and a window without a menu both end as nullopt, and so in the same rejection.
    std::optional<MenuModel> menu = window ? window->menu() : std::nullopt;
    if (!menu) return resolver.reject("the window has no menu");
    Value submenus = Value::array();
    for (const MenuItem& submenu : menu->submenus) submenus.add_element(item_value(submenu));
    Value model = Value::object();
    model.set("submenus", std::move(submenus));
    resolver.resolve(model);
  });
  commands.add("menu_activate", [app](const Value& args, Resolver resolver) {
    auto id = command_arg<std::string>(args, "menu_activate", "id");
    if (!id) return resolver.reject(std::move(id.error()));
    auto window = app.window(resolver.window());
    if (!window) return resolver.reject("the invoke has no window");
    answer(resolver, window->activate_menu_item(*id));
  });
  commands.add("menu_clicks", [state](const Value&, Resolver resolver) {
    const std::lock_guard guard(state->mutex);
    // Taking the list and leaving an empty one happen under one lock, so a click that arrives
    // meanwhile is neither lost nor reported twice.
    resolver.resolve(std::exchange(state->clicks, Value::array()));
  });
  commands.add("watch_window", [app](const Value&, Resolver resolver) {
    auto window = app.window(resolver.window());
    if (!window) return resolver.reject("the invoke has no window");
    // The listener outlives this call, so it captures its own copy of the app handle.
    answer(resolver, window->on_event([app](const WindowEvent& event) {
      app.emit("window_event", window_event_json(event));
    }));
  });
  commands.add("close_window", [app, state](const Value& args, Resolver resolver) {
    auto listener = command_arg<std::string>(args, "close_window", "listener");
    if (!listener) return resolver.reject(std::move(listener.error()));
    auto window = app.window(resolver.window());
    if (!window) return resolver.reject("the invoke has no window");
    // Stays empty for "none", and equally for any word other than the two tested below.
    WindowListener listen;
    if (*listener == "hold") {
      // The close member is tested first, as events without one reach this listener too.
      listen = [](const WindowEvent& event) {
        if (event.close) event.close->hold();
      };
    } else if (*listener == "release") {
      // Present but idle: it receives the close request and does not hold it, unlike having no
      // listener at all.
      listen = [](const WindowEvent&) {};
    }
    if (auto set = window->on_event(std::move(listen)); !set) return resolver.reject(set.error());
    // Answered before the close, since the reply goes to the page of the very window that is about
    // to go. A listener that could not be set has already rejected above, with the window left
    // open.
    resolver.resolve(Value(nullptr));
    (void)window->close();
  });
  return commands;
}

}  // namespace vc::host
