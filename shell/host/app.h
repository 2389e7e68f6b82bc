// The application handle the shell's parts share: cloneable and usable from any
// thread. It holds the shared states, registered once by type before the
// application is built and looked up by type afterwards, and reaches the host
// (GTK, or the fake of the tests) for main-thread work, windows and events.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/base/poison_mutex.h"

namespace vc::host {

inline constexpr std::string_view kAppId = "com.vellumcast.desktop";
inline constexpr std::string_view kAppName = "Vellumcast";

struct WindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const WindowSize&) const = default;
};

struct WindowDefinition {
  std::string label;
  std::string title;
  WindowSize size{1280, 800};
  std::optional<WindowSize> min_size;
  bool visible = true;
  bool resizable = true;
  bool decorated = true;
  bool always_on_top = false;
  bool file_drop = false;
  std::string url = "vc://app/index.html";  // what the window's view loads
  bool operator==(const WindowDefinition&) const = default;
};

enum class WindowAction : uint8_t { Show, Focus, Close, Destroy };

// A close the user (or WindowHandle::close) asked for. Copies share one
// request: hold() keeps the window; when the last copy goes unheld, the
// close goes on.
class CloseRequest {
 public:
  explicit CloseRequest(std::function<void()> proceed);
  void hold() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A dropped file's path: text when it is UTF-8, else its bytes as they are.
using DroppedPath = std::variant<std::string, std::vector<uint8_t>>;

enum class WindowEventKind : uint8_t { DragEnter, DragOver, DragLeave, Drop, CloseRequested };

struct WindowEvent {
  WindowEventKind kind;
  std::vector<DroppedPath> paths;     // a drop's files
  std::optional<CloseRequest> close;  // a close request's handle
};

// Runs on the main thread.
using WindowListener = std::function<void(const WindowEvent&)>;

// A native menu bar as plain data. A standard item acts natively and carries
// no id; an accelerator is written as "CmdOrCtrl+Shift+S" (CmdOrCtrl is Ctrl).
enum class StandardItem : uint8_t {
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  Minimize,
  Maximize,
  CloseWindow,
  Quit,
  About
};

// The host's own label of a standard item: "Undo", "Select All", "About".
std::string_view standard_item_text(StandardItem item);

struct MenuItem {
  enum class Kind : uint8_t { Command, Check, Submenu, Separator, Standard };
  Kind kind = Kind::Command;
  std::string id;
  std::string label;  // a standard item's own text when empty
  std::string accelerator;
  bool enabled = true;
  bool checked = false;
  StandardItem standard = StandardItem::Undo;
  std::vector<MenuItem> items;  // a submenu's entries
  bool operator==(const MenuItem&) const = default;
};

struct MenuModel {
  std::vector<MenuItem> submenus;
  bool operator==(const MenuModel&) const = default;
};

// A change to the item of one id, made in place.
struct MenuItemUpdate {
  std::optional<std::string> label;
  std::optional<bool> enabled;
  std::optional<bool> checked;
};

// Visits every item of `model`, submenus and their entries alike.
void for_each_menu_item(MenuModel& model, const std::function<void(MenuItem&)>& visit);
// The item of `id` in `model`, or nullptr.
MenuItem* find_menu_item(MenuModel& model, std::string_view id);
// Applies `update` to the item of `id`; false when the model has none.
bool update_menu_model(MenuModel& model, std::string_view id, const MenuItemUpdate& update);

// Runs on the main thread with the clicked item's id.
using MenuHandler = std::function<void(const std::string& id)>;

// Where a window sits: its size and position as last set while it was not
// maximised, and whether it is maximised.
struct WindowPlacement {
  int x = 0;
  int y = 0;
  WindowSize size;
  bool maximized = false;
  bool operator==(const WindowPlacement&) const = default;
};

// Keeps windows' placements: asked as a window is built, told as it closes.
// Called on the main thread.
class WindowPlacementKeeper {
 public:
  virtual ~WindowPlacementKeeper() = default;
  virtual std::optional<WindowPlacement> placement_for(std::string_view label) = 0;
  virtual void window_closed(std::string_view label, const WindowPlacement& placement) = 0;
};

// What a host does for the handle. Every call may come from any thread.
class HostBackend {
 public:
  virtual ~HostBackend() = default;
  // Runs `work` on the main thread later; fails when the main loop is gone.
  [[nodiscard]] virtual std::expected<void, std::string> post_to_main(
      std::function<void()> work) = 0;
  // Sends the event with its payload's JSON text to every window's page;
  // fails when it cannot be delivered.
  [[nodiscard]] virtual std::expected<void, std::string> emit(std::string_view event,
                                                              std::string payload_json) = 0;
  [[nodiscard]] virtual std::expected<void, std::string> create_window(
      const WindowDefinition& definition) = 0;
  virtual bool has_window(std::string_view label) = 0;
  [[nodiscard]] virtual std::expected<void, std::string> window_action(std::string_view label,
                                                                       WindowAction action) = 0;
  // The window's one listener; an empty one removes it.
  [[nodiscard]] virtual std::expected<void, std::string> set_window_listener(
      std::string_view label, WindowListener listener) = 0;
  // Builds the window's menu bar from `model`, or rebuilds it in place.
  [[nodiscard]] virtual std::expected<void, std::string> set_menu(std::string_view label,
                                                                  MenuModel model) = 0;
  [[nodiscard]] virtual std::expected<void, std::string> update_menu_item(
      std::string_view label, std::string id, MenuItemUpdate update) = 0;
  // The model of the window's menu bar as it stands, or none; the GTK host
  // reads it from its widgets, on the main thread only.
  virtual std::optional<MenuModel> menu(std::string_view label) = 0;
  // Acts as a click on the item of `id` (a standard item may carry an id to be
  // found by).
  [[nodiscard]] virtual std::expected<void, std::string> activate_menu_item(
      std::string_view label, std::string_view id) = 0;
  // The one handler of every menu click.
  virtual void set_menu_handler(MenuHandler handler) = 0;
  // Whether the host can make the entry (a submenu without its entries); a
  // menu is built only of entries it has accepted.
  [[nodiscard]] virtual std::expected<void, std::string> check_menu_entry(const MenuItem&) {
    return {};
  }
  // The keeper hears of every window built and closed from now on.
  virtual void keep_window_placements(std::shared_ptr<WindowPlacementKeeper> keeper) = 0;
  // Closes every window and ends the main loop.
  virtual void request_exit() = 0;
  // As request_exit, and the loop's end gives `code` as the exit status;
  // fails when the main loop is gone.
  [[nodiscard]] virtual std::expected<void, std::string> exit(int code) = 0;
};

// The host's own folders, from XDG: data, cache and config under kAppId;
// state (XDG_STATE_HOME) under "vellumcast", where crash reports are kept.
struct AppFolders {
  std::filesystem::path data;
  std::filesystem::path cache;
  std::filesystem::path config;
  std::filesystem::path state;
  std::filesystem::path documents;  // the user's documents folder itself
};
AppFolders app_folders();
// The user's documents folder: the XDG one (user-dirs.dirs), else
// $HOME/Documents; "HOME is not set" without either.
std::expected<std::filesystem::path, std::string> documents_folder();
std::string_view package_version();

// A window of the application, by label; its calls report a window that has gone.
class WindowHandle {
 public:
  WindowHandle(std::shared_ptr<HostBackend> backend, std::string label)
      : backend_(std::move(backend)), label_(std::move(label)) {}
  const std::string& label() const { return label_; }
  [[nodiscard]] std::expected<void, std::string> show() { return act(WindowAction::Show); }
  [[nodiscard]] std::expected<void, std::string> focus() { return act(WindowAction::Focus); }
  [[nodiscard]] std::expected<void, std::string> close() { return act(WindowAction::Close); }
  [[nodiscard]] std::expected<void, std::string> destroy() { return act(WindowAction::Destroy); }
  [[nodiscard]] std::expected<void, std::string> on_event(WindowListener listener) {
    return backend_->set_window_listener(label_, std::move(listener));
  }
  [[nodiscard]] std::expected<void, std::string> set_menu(MenuModel model) {
    return backend_->set_menu(label_, std::move(model));
  }
  [[nodiscard]] std::expected<void, std::string> update_menu_item(std::string id,
                                                                  MenuItemUpdate update) {
    return backend_->update_menu_item(label_, std::move(id), std::move(update));
  }
  std::optional<MenuModel> menu() { return backend_->menu(label_); }
  [[nodiscard]] std::expected<void, std::string> activate_menu_item(std::string_view id) {
    return backend_->activate_menu_item(label_, id);
  }

 private:
  std::expected<void, std::string> act(WindowAction action) {
    return backend_->window_action(label_, action);
  }
  std::shared_ptr<HostBackend> backend_;
  std::string label_;
};

class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<HostBackend> backend);

  // Registers the state of type T. Only before seal(); a second state of one
  // type, or a registration after it, is a fault of the program and aborts.
  template <class T>
  void manage(std::shared_ptr<T> state) {
    register_state(typeid(T), std::move(state));
  }
  // Registers a state the set-up hook makes once the application is built;
  // false, and nothing changes, when one of its type is there already.
  template <class T>
  bool manage_running(std::shared_ptr<T> state) {
    return register_running_state(typeid(T), std::move(state));
  }
  // The state of type T, or nullptr when none was registered.
  template <class T>
  std::shared_ptr<T> state() const {
    return std::static_pointer_cast<T>(find_state(typeid(T)));
  }
  // The application is built: the set of states is final.
  void seal();

  // A failure to post is returned and logged, never fatal.
  [[nodiscard]] std::expected<void, std::string> run_on_main_thread(
      std::function<void()> work) const;
  // A failure to send is returned and logged.
  std::expected<void, std::string> emit(std::string_view event, std::string payload_json) const;

  [[nodiscard]] std::expected<WindowHandle, std::string> create_window(
      const WindowDefinition& definition) const;
  std::optional<WindowHandle> window(std::string_view label) const;
  void on_menu_event(MenuHandler handler) const;
  [[nodiscard]] std::expected<void, std::string> check_menu_entry(const MenuItem& entry) const;
  void keep_window_placements(std::shared_ptr<WindowPlacementKeeper> keeper) const;
  void request_exit() const;
  [[nodiscard]] std::expected<void, std::string> exit(int code) const;

 private:
  struct States {
    bool sealed = false;
    std::unordered_map<std::type_index, std::shared_ptr<void>> by_type;
  };
  void register_state(std::type_index type, std::shared_ptr<void> state);
  bool register_running_state(std::type_index type, std::shared_ptr<void> state);
  std::shared_ptr<void> find_state(std::type_index type) const;

  std::shared_ptr<HostBackend> backend_;
  std::shared_ptr<PoisonMutex<States>> states_;
};

// What the host tells the program of the application's life: an exit was
// asked for (the last window closed, or exit()), and the loop has ended.
enum class RunEvent : uint8_t { ExitRequested, Exit };
using RunEventHandler = std::function<void(const AppHandle&, RunEvent)>;

// Runs once on the main thread when the loop is ready.
using SetupHook = std::function<std::expected<void, std::string>(AppHandle&)>;
// Runs the hook as the host does: a failure ends the process with status 1
// after the line "[host] set-up failed: <error>".
void run_setup_hook(const SetupHook& hook, AppHandle& app);

}  // namespace vc::host
