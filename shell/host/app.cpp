/*
 * Passes the application handle's calls on to the host backend and keeps the registry of shared
 * states, beside helpers for folders, menu models and the set-up hook. States sit in one map
 * behind a mutex that copies of a handle share; seal() closes it to ordinary registration, while
 * the running-state path can still add to it. Menu lookups and updates work on the plain model
 * alone and reach no widget.
 */
#include "shell/host/app.h"

#include <fmt/format.h>
#include <glib.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "core/project/app_version.h"

namespace vc::host {

std::expected<std::filesystem::path, std::string> documents_folder() {
  if (const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS)) return documents;
  const char* home = std::getenv("HOME");
  // An empty HOME counts as unset, since it would otherwise give the relative path "Documents".
  if (home == nullptr || *home == '\0') return std::unexpected("HOME is not set");
  return std::filesystem::path(home) / "Documents";
}

// Falls back to GLib's home directory when documents_folder() fails, so an unset HOME still yields
// a documents path and there is no error to report.
AppFolders app_folders() {
  return {
      std::filesystem::path(g_get_user_data_dir()) / kAppId,
      std::filesystem::path(g_get_user_cache_dir()) / kAppId,
      std::filesystem::path(g_get_user_config_dir()) / kAppId,
      std::filesystem::path(g_get_user_state_dir()) / "vellumcast",
      documents_folder().value_or(std::filesystem::path(g_get_home_dir()) / "Documents"),
  };
}

std::string_view package_version() {
  return kAppVersion;
}

AppHandle::AppHandle(std::shared_ptr<HostBackend> backend)
    : backend_(std::move(backend)),
      states_(std::make_shared<PoisonMutex<States>>("app state registry mutex poisoned")) {}

void AppHandle::register_state(std::type_index type, std::shared_ptr<void> state) {
  auto states = states_->lock();
  // The seal is tested first, so a sealed map stays untouched; emplace keeps the existing entry
  // when the type is already there.
  if (states->sealed || !states->by_type.emplace(type, std::move(state)).second) {
    fmt::print(stderr, "[host] state {} registered {}\n", type.name(),
               states->sealed ? "after the application was built" : "twice");
    std::abort();
  }
}

bool AppHandle::register_running_state(std::type_index type, std::shared_ptr<void> state) {
  // The seal is not consulted here. The temporary lock lasts to the end of the full expression, so
  // the insertion runs under it.
  return states_->lock()->by_type.emplace(type, std::move(state)).second;
}

// Returns a shared owner that outlives the lock; the mutex guards the map, not the state found in
// it.
std::shared_ptr<void> AppHandle::find_state(std::type_index type) const {
  auto states = states_->lock();
  const auto found = states->by_type.find(type);
  return found == states->by_type.end() ? nullptr : found->second;
}

void AppHandle::seal() {
  states_->lock()->sealed = true;
}

std::expected<void, std::string> AppHandle::run_on_main_thread(std::function<void()> work) const {
  auto posted = backend_->post_to_main(std::move(work));
  if (!posted) fmt::print(stderr, "[host] could not post to the main thread: {}\n", posted.error());
  return posted;
}

std::expected<void, std::string> AppHandle::emit(std::string_view event,
                                                 std::string payload_json) const {
  auto sent = backend_->emit(event, std::move(payload_json));
  if (!sent) fmt::print(stderr, "[host] event {} dropped: {}\n", event, sent.error());
  return sent;
}

std::expected<WindowHandle, std::string> AppHandle::create_window(
    const WindowDefinition& definition) const {
  if (auto created = backend_->create_window(definition); !created) {
    return std::unexpected(std::move(created.error()));
  }
  return WindowHandle(backend_, definition.label);
}

void AppHandle::on_menu_event(MenuHandler handler) const {
  backend_->set_menu_handler(std::move(handler));
}

std::expected<void, std::string> AppHandle::check_menu_entry(const MenuItem& entry) const {
  return backend_->check_menu_entry(entry);
}

struct CloseRequest::State {
  std::function<void()> proceed;
  std::atomic<bool> held = false;
  ~State() {
    // Runs on whichever thread drops the last copy, and at most once, because the copies share a
    // single State.
    if (!held) proceed();
  }
};

CloseRequest::CloseRequest(std::function<void()> proceed)
    : state_(std::make_shared<State>(std::move(proceed))) {}

void CloseRequest::hold() const {
  state_->held = true;
}

std::string_view standard_item_text(StandardItem item) {
  static constexpr std::array<std::string_view, 11> kTexts{
      "Undo",     "Redo",     "Cut",          "Copy", "Paste", "Select All",
      "Minimize", "Maximize", "Close Window", "Quit", "About"};
  // The table follows the order of StandardItem: CloseWindow is 8 and gives "Close Window". A
  // value past the end makes at() throw.
  return kTexts.at(static_cast<size_t>(item));
}

// Keeps a stack of pointers into the model's vectors, so visit must not add to or remove from a
// list whose items are still pending. An item comes before its children and siblings run last to
// first: with File and Edit, Edit and its entries precede File.
void for_each_menu_item(MenuModel& model, const std::function<void(MenuItem&)>& visit) {
  std::vector<MenuItem*> pending;
  for (MenuItem& submenu : model.submenus) pending.push_back(&submenu);
  while (!pending.empty()) {
    MenuItem* item = pending.back();
    pending.pop_back();
    visit(*item);
    for (MenuItem& child : item->items) pending.push_back(&child);
  }
}

MenuItem* find_menu_item(MenuModel& model, std::string_view id) {
  MenuItem* found = nullptr;
  for_each_menu_item(model, [&](MenuItem& item) {
    // The walk cannot stop early, so the null test keeps the first match, which between two
    // siblings of one id is the later one.
    if (found == nullptr && item.kind != MenuItem::Kind::Separator && !item.id.empty() &&
        item.id == id) {
      found = &item;
    }
  });
  return found;
}

bool update_menu_model(MenuModel& model, std::string_view id, const MenuItemUpdate& update) {
  MenuItem* item = find_menu_item(model, id);
  if (item == nullptr) return false;
  // Each test asks whether the field is present, not what it holds, so enabled set to false is
  // applied.
  if (update.label) item->label = *update.label;
  if (update.enabled) item->enabled = *update.enabled;
  if (update.checked) item->checked = *update.checked;
  return true;
}

std::optional<WindowHandle> AppHandle::window(std::string_view label) const {
  if (!backend_->has_window(label)) return std::nullopt;
  return WindowHandle(backend_, std::string(label));
}

void AppHandle::keep_window_placements(std::shared_ptr<WindowPlacementKeeper> keeper) const {
  backend_->keep_window_placements(std::move(keeper));
}

void AppHandle::request_exit() const {
  backend_->request_exit();
}

std::expected<void, std::string> AppHandle::exit(int code) const {
  return backend_->exit(code);
}

void run_setup_hook(const SetupHook& hook, AppHandle& app) {
  if (!hook) return;
  if (auto set_up = hook(app); !set_up) {
    fmt::print(stderr, "[host] set-up failed: {}\n", set_up.error());
    // _Exit runs no destructors or atexit handlers and need not flush streams, so the message is
    // flushed first.
    std::fflush(stderr);
    std::_Exit(1);
  }
}

}  // namespace vc::host
