/*
 * Turns changes of the labels, the project flag and the Projects item into a freshly built menu
 * bar, and clicks into events for the page. A setter stores its value first, then rebuild_app_menu
 * copies the labels, builds a model, fills Open Recent and installs the result. With a project
 * open it then lays the last View state over the new items, which would otherwise stay as built. A
 * failed build returns before the install, so the earlier menu stays up.
 */
#include "shell/menu/menu_state.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>

#include "core/json/codec.h"
#include "shell/menu/internal/shared.h"

namespace vc::menu {
namespace {

struct ProjectOpen {
  std::mutex mutex;
  bool open = false;
};
ProjectOpen& project_open_flag() {
  static ProjectOpen value;
  return value;
}

bool project_open() {
  ProjectOpen& value = project_open_flag();
  const std::lock_guard guard(value.mutex);
  return value.open;
}

// As the front-end last sent it.
struct ViewMenuState {
  bool enabled = false;
  ViewChecks checked;
};
// None differs from a default ViewMenuState: applying the default would disable the View items,
// while none leaves them as built.
struct StoredView {
  std::mutex mutex;
  std::optional<ViewMenuState> state;  // none until the first sync
};
StoredView& stored_view() {
  static StoredView value;
  return value;
}

// A click on an id with one of these prefixes sends the rest of the id.
struct PrefixRule {
  std::string_view prefix;
  std::string_view event;
};
// The first match wins, and no prefix here begins another, so the order of the rows is free. The
// colon keeps the id "open-recent-empty" from matching "open-recent:".
constexpr PrefixRule kPrefixRules[] = {
    {kOpenRecentPrefix, "menu://open-recent"},
    {kSupportPrefix, "menu://support-link"},
    {kViewSurfacePrefix, "menu://view-surface"},
};
// A click on one of these sends "menu://<id>" with null.
constexpr std::string_view kPlainIds[] = {
    "new-project",     "open-project", "projects",         "import-media",
    "save-as",         "export-video", "export-audio",     "export-captions",
    "export-timeline", "export-all",   "project-settings", "close-project",
    "check-updates",   "preferences",  "shortcuts-help",   "acknowledgements",
};

// Turns a host without stores into an error, so both callers log it the same way as a failed cache
// write or read.
app_state::Result<std::shared_ptr<host::Stores>> preference_store(const host::AppHandle& app) {
  std::shared_ptr<host::Stores> stores = app.state<host::Stores>();
  if (!stores) return std::unexpected("no preference store");
  return stores;
}

}  // namespace

void set_menu_labels(const host::AppHandle& app, std::string_view language, const Labels& labels) {
  auto stores = preference_store(app);
  auto cached = stores ? app_state::store_menu_labels(**stores, language, labels)
                       : app_state::Result<void>(std::unexpected(stores.error()));
  if (!cached) fmt::print(stderr, "[shell menu] failed to cache menu labels: {}\n", cached.error());
  // The live menu takes labels of any language and number; only the cache refuses them.
  apply_menu_labels(app, labels);
}

void restore_cached_menu_labels(const host::AppHandle& app) {
  auto stores = preference_store(app);
  auto cached = stores ? app_state::read_cached_menu_labels(**stores)
                       : app_state::Result<std::optional<Labels>>(std::unexpected(stores.error()));
  if (!cached) {
    fmt::print(stderr, "[shell menu] failed to read cached menu labels: {}\n", cached.error());
    return;
  }
  // The outer result tells of a failed read, the inner optional of an empty cache, which applies
  // nothing and causes no rebuild.
  if (*cached) apply_menu_labels(app, **cached);
}

void apply_menu_labels(const host::AppHandle& app, const Labels& labels) {
  if (!internal::replace_labels_in_force(labels)) return;
  rebuild_app_menu(app, project_open());
}

// Unlike equal labels, an unchanged flag still rebuilds. The flag stays stored when the rebuild
// fails, so a later label change builds for the current project state.
void set_menu_project_open(const host::AppHandle& app, bool open) {
  {
    ProjectOpen& value = project_open_flag();
    const std::lock_guard guard(value.mutex);
    value.open = open;
  }
  rebuild_app_menu(app, open);
}

void enable_projects_menu_item(const host::AppHandle& app) {
  if (!internal::show_projects_item()) return;
  rebuild_app_menu(app, project_open());
}

void rebuild_app_menu(const host::AppHandle& app, bool open) {
  // One copy serves both the build and the Open Recent fill, so the two cannot show different
  // label sets.
  const Labels labels = current_menu_labels();
  auto menu = build_app_menu(app, open, labels);
  if (!menu) {
    fmt::print(stderr, "[shell menu] failed to rebuild menu (project_open={}): {}\n", open,
               menu.error());
    return;
  }
  // Open Recent is filled before the swap, so that the bar is built once.
  internal::fill_open_recent(app, *menu, labels);
  if (auto installed = install_app_menu(app, std::move(*menu)); !installed) {
    fmt::print(stderr, "[shell menu] failed to swap in rebuilt menu (project_open={}): {}\n", open,
               installed.error());
    return;
  }
  if (!open) return;  // the View items stay as built: disabled and ticked
  std::optional<ViewMenuState> view;
  {
    StoredView& stored = stored_view();
    const std::lock_guard guard(stored.mutex);
    view = stored.state;
  }
  if (view) apply_view_menu_state(app, view->enabled, view->checked);
}

// Stored before it is applied: with no installed menu or no main window the apply does nothing,
// and the next rebuild with a project open picks the state up.
void store_view_menu_state(const host::AppHandle& app, bool enabled, const ViewChecks& checked) {
  {
    StoredView& stored = stored_view();
    const std::lock_guard guard(stored.mutex);
    stored.state = ViewMenuState{enabled, checked};
  }
  apply_view_menu_state(app, enabled, checked);
}

// With `enabled` true and `checked` holding only clipCard=false, "view-surface:clipCard" becomes
// enabled and unticked, while "view-surface:videoPreview" is disabled and its tick is left out of
// the update.
void apply_view_menu_state(const host::AppHandle& app, bool enabled, const ViewChecks& checked) {
  const std::optional<host::MenuItem> view = find_top_level_submenu(app, kViewSubmenu);
  std::optional<host::WindowHandle> window = app.window(kMenuWindow);
  if (!view || !window) return;
  for (std::string_view surface : view_menu_surfaces()) {
    const std::string id = fmt::format("{}{}", kViewSurfacePrefix, surface);
    const bool present = std::ranges::any_of(view->items, [&id](const host::MenuItem& item) {
      return item.kind == host::MenuItem::Kind::Check && item.id == id;
    });
    if (!present) continue;
    const auto tick = checked.find(std::string(surface));
    host::MenuItemUpdate update;
    update.enabled = tick != checked.end() && enabled;
    if (tick != checked.end()) update.checked = tick->second;
    (void)window->update_menu_item(id, update);
  }
}

void emit_menu_event(const host::AppHandle& app, std::string_view id) {
  for (const PrefixRule& rule : kPrefixRules) {
    if (id.starts_with(rule.prefix)) {
      app.emit(rule.event, to_json_text(std::string(id.substr(rule.prefix.size()))));
      return;
    }
  }
  if (std::ranges::find(kPlainIds, id) != std::end(kPlainIds)) {
    app.emit(fmt::format("menu://{}", id), "null");
  }
}

}  // namespace vc::menu
