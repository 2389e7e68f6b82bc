/*
 * Builds the application menu as a model, has the host check its entries, and installs it in the
 * menu window. Tables give the order of the rows, and small makers turn them into items whose
 * labels come from the given set, then from the built-in texts or the host. Most builders stop at
 * the first refusal, whereas Open Recent drops the refused item and goes on. The labels in force
 * and the Projects flag outlive a single build, each behind its own mutex. Open Recent is built
 * empty and has to be filled afterwards.
 */
#include "shell/menu/menu.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <ranges>

#include "core/base/env.h"
#include "shell/menu/internal/shared.h"

namespace vc::menu {
namespace {

using host::MenuItem;
using host::MenuModel;
using host::StandardItem;
using Kind = MenuItem::Kind;

// "…" is U+2026.
constexpr DefaultLabel kDefaultLabels[] = {
    {"file", "File"},
    {"edit", "Edit"},
    {"view", "View"},
    {"window", "Window"},
    {"help", "Help"},
    {"newProject", "New Project"},
    {"openProject", "Open Project…"},
    {"projects", "Projects…"},
    {"openRecent", "Open Recent"},
    {"noRecentProjects", "No Recent Projects"},
    {"importMedia", "Import Media…"},
    {"saveAs", "Save As…"},
    {"exportVideo", "Export Video…"},
    {"exportAudio", "Export Audio…"},
    {"exportCaptions", "Export Captions…"},
    {"exportTimeline", "Export Timeline…"},
    {"exportAll", "Export All…"},
    {"projectSettings", "Project Settings…"},
    {"closeProject", "Close Project"},
    {"checkUpdates", "Check for Updates…"},
    {"shortcutsHelp", "Keyboard Shortcuts…"},
    {"preferences", "Preferences…"},
    {"acknowledgements", "Acknowledgements…"},
    {"view.videoPreview", "Video preview"},
    {"view.clipCard", "Highlight"},
    {"view.chapterCard", "Chapters"},
    {"support.report-bug", "Report a Bug"},
    {"support.feedback", "Feedback & Feature Requests"},
    {"support.question", "Ask a Question"},
};

// The standard items' label keys; they have no built-in label, the host has its own.
struct StandardRow {
  StandardItem item;
  std::string_view label_key;
};
// A value handed to standard_item needs a row here, because the lookup there is used without a
// check for a miss.
constexpr StandardRow kStandardItems[] = {
    {StandardItem::Undo, "undo"},
    {StandardItem::Redo, "redo"},
    {StandardItem::Cut, "cut"},
    {StandardItem::Copy, "copy"},
    {StandardItem::Paste, "paste"},
    {StandardItem::SelectAll, "selectAll"},
    {StandardItem::Minimize, "minimize"},
    {StandardItem::Maximize, "maximize"},
    {StandardItem::CloseWindow, "closeWindow"},
    {StandardItem::Quit, "quit"},
    {StandardItem::About, "about"},
};

// The order here is the order in the View menu. A surface takes its label from the key "view."
// plus its name, so "clipCard" shows "Highlight" unless another label is given.
constexpr std::string_view kViewSurfaces[] = {"videoPreview", "clipCard", "chapterCard"};
constexpr std::string_view kClipSurface = "clipCard";
// Each name serves twice: behind the support prefix as the item's id, and behind "support." as its
// label key, as in "support.feedback".
constexpr std::string_view kSupportLinks[] = {"report-bug", "feedback", "question"};
// The About item carries an id only to be found by; it sends no event.
constexpr std::string_view kAboutId = "about";

enum class Entry : uint8_t { Item, Separator, Submenu, Standard };
// Open: enabled exactly when a project is open.
enum class Enabled : uint8_t { Always, Open };

// Which fields count depends on entry: a separator uses none of the others, a standard item uses
// standard, and a submenu uses id and label_key.
struct FileRow {
  Entry entry;
  std::string_view id = {};
  std::string_view label_key = {};
  std::string_view accelerator = {};
  Enabled enabled = Enabled::Always;
  bool only_with_projects = false;  // only once the Projects item is shown
  StandardItem standard = StandardItem::Quit;
};

// The rows are built in this order and separators are not merged, so a row that can be left out
// should not stand alone between two of them. "projects" shares its group with "open-project" for
// that reason.
constexpr FileRow kFileRows[] = {
    {Entry::Item, "new-project", "newProject", "CmdOrCtrl+N"},
    {Entry::Separator},
    {Entry::Item, "projects", "projects", {}, Enabled::Open, true},
    {Entry::Item, "open-project", "openProject", "CmdOrCtrl+O"},
    {Entry::Submenu, kOpenRecentSubmenu, "openRecent"},
    {Entry::Separator},
    {Entry::Item, "import-media", "importMedia", "CmdOrCtrl+I", Enabled::Open},
    {Entry::Separator},
    {Entry::Item, "save-as", "saveAs", "CmdOrCtrl+Shift+S", Enabled::Open},
    {Entry::Separator},
    {Entry::Item, "export-video", "exportVideo", "CmdOrCtrl+E", Enabled::Open},
    {Entry::Item, "export-audio", "exportAudio", {}, Enabled::Open},
    {Entry::Item, "export-captions", "exportCaptions", {}, Enabled::Open},
    {Entry::Item, "export-timeline", "exportTimeline", "CmdOrCtrl+Shift+E", Enabled::Open},
    {Entry::Item, "export-all", "exportAll", {}, Enabled::Open},
    {Entry::Separator},
    {Entry::Item, "project-settings", "projectSettings", {}, Enabled::Open},
    {Entry::Separator},
    {Entry::Item, "preferences", "preferences", "CmdOrCtrl+,"},
    {Entry::Separator},
    {Entry::Item, "close-project", "closeProject", {}, Enabled::Open},
    {Entry::Standard, {}, {}, {}, Enabled::Always, false, StandardItem::CloseWindow},
    {Entry::Standard, {}, {}, {}, Enabled::Always, false, StandardItem::Quit},
};

// A separator is none.
constexpr std::optional<StandardItem> kEditItems[] = {
    StandardItem::Undo,      StandardItem::Redo, std::nullopt,
    StandardItem::Cut,       StandardItem::Copy, StandardItem::Paste,
    StandardItem::SelectAll,
};
constexpr StandardItem kWindowItems[] = {StandardItem::Minimize, StandardItem::Maximize,
                                         StandardItem::CloseWindow};

struct LabelsInForce {
  std::mutex mutex;
  std::optional<Labels> labels;  // none until labels are first applied
};
// The value is created on first use, which is thread-safe for a local static. Callers must lock
// its mutex before touching labels.
LabelsInForce& labels_in_force() {
  static LabelsInForce value;
  return value;
}

struct ProjectsItem {
  std::mutex mutex;
  bool shown = false;  // once set, it stays set
};
ProjectsItem& projects_item() {
  static ProjectsItem value;
  return value;
}

// Covers the space and the ASCII controls from tab to carriage return, 9 to 13. It looks at single
// bytes, so a no-break space in UTF-8 does not count as blank.
bool is_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// The host makes the entry, or refuses it.
Result<MenuItem> made(const host::AppHandle& app, MenuItem entry) {
  if (auto accepted = app.check_menu_entry(entry); !accepted) {
    return std::unexpected(std::move(accepted.error()));
  }
  return entry;
}

// An empty accelerator means that the item has none. A key without a given or built-in label
// yields an empty text, which then goes to the host's check like other labels.
Result<MenuItem> command_item(const host::AppHandle& app, const Labels& labels, std::string id,
                              std::string_view label_key, std::string_view accelerator,
                              bool enabled) {
  MenuItem item;
  item.kind = Kind::Command;
  item.id = std::move(id);
  item.label = menu_label_or_default(labels, label_key);
  item.accelerator = accelerator;
  item.enabled = enabled;
  return made(app, std::move(item));
}

Result<MenuItem> separator(const host::AppHandle& app) {
  MenuItem item;
  item.kind = Kind::Separator;
  return made(app, std::move(item));
}

// With no label given, the host's own text.
Result<MenuItem> standard_item(const host::AppHandle& app, const Labels& labels,
                               StandardItem standard) {
  const auto row = std::ranges::find(kStandardItems, standard, &StandardRow::item);
  MenuItem item;
  item.kind = Kind::Standard;
  item.standard = standard;
  item.label = menu_label(labels, row->label_key).value_or("");
  if (standard == StandardItem::About) item.id = kAboutId;
  return made(app, std::move(item));
}

// The host is asked for the submenu itself; its entries were made already.
Result<MenuItem> submenu(const host::AppHandle& app, const Labels& labels, std::string_view id,
                         std::string_view label_key, std::vector<MenuItem> entries) {
  MenuItem item;
  item.kind = Kind::Submenu;
  item.id = id;
  item.label = menu_label_or_default(labels, label_key);
  // The host sees the submenu while it is still empty, and the entries are attached once it is
  // accepted. After a refusal they are dropped with the call.
  auto accepted = made(app, std::move(item));
  if (accepted) accepted->items = std::move(entries);
  return accepted;
}

// Appends the entry, or gives the host's refusal.
Result<void> add(std::vector<MenuItem>& entries, Result<MenuItem> entry) {
  // Takes the Result itself, so a maker's call can be passed straight in and its error comes back
  // from here; entries is then unchanged.
  if (!entry) return std::unexpected(std::move(entry.error()));
  entries.push_back(std::move(*entry));
  return {};
}

Result<MenuItem> build_file_submenu(const host::AppHandle& app, bool project_open,
                                    const Labels& labels) {
  // Read once for the whole build, and the mutex is free again before the host is asked about
  // entries.
  const bool with_projects = internal::projects_item_shown();
  std::vector<MenuItem> entries;
  for (const FileRow& row : kFileRows) {
    if (row.only_with_projects && !with_projects) continue;
    // The open state matters just to rows marked Open: with no project open, "save-as" is greyed
    // while "new-project" stays usable.
    const bool enabled = row.enabled == Enabled::Always || project_open;
    Result<MenuItem> entry = [&]() -> Result<MenuItem> {
      switch (row.entry) {
        case Entry::Item:
          return command_item(app, labels, std::string(row.id), row.label_key, row.accelerator,
                              enabled);
        case Entry::Separator:
          return separator(app);
        case Entry::Submenu:
          // Open Recent is left empty here. fill_open_recent puts its items in later, so that this
          // build need not read the recent projects.
          return submenu(app, labels, row.id, row.label_key, {});
        case Entry::Standard:
          return standard_item(app, labels, row.standard);
      }
      // Reached only if entry holds a value outside the enum, as the four cases above return.
      return std::unexpected("unknown File row");
    }();
    if (auto added = add(entries, std::move(entry)); !added) return std::unexpected(added.error());
  }
  return submenu(app, labels, kFileSubmenu, "file", std::move(entries));
}

Result<std::vector<MenuItem>> view_entries(const host::AppHandle& app, const Labels& labels) {
  std::vector<MenuItem> entries;
  for (std::string_view surface : view_menu_surfaces()) {
    MenuItem item;
    item.kind = Kind::Check;
    item.id = fmt::format("{}{}", kViewSurfacePrefix, surface);
    item.label = menu_label_or_default(labels, fmt::format("view.{}", surface));
    // The checks start greyed and ticked whatever the project state, since this builder is not
    // told about it.
    item.enabled = false;
    item.checked = true;
    if (auto added = add(entries, made(app, std::move(item))); !added) {
      return std::unexpected(added.error());
    }
  }
  return entries;
}

// The three groups appended to Help, in order.
Result<std::vector<std::vector<MenuItem>>> help_groups(const host::AppHandle& app,
                                                       const Labels& labels) {
  // Two groups are certain to have entries. The third is added only when the shortcuts item is
  // wanted, because append_to_help_menu would put a separator in front of an empty group too.
  std::vector<std::vector<MenuItem>> groups(2);
  Result<void> added =
      add(groups[0], command_item(app, labels, "check-updates", "checkUpdates", {}, true));
  if (added) {
    added =
        add(groups[1], command_item(app, labels, "acknowledgements", "acknowledgements", {}, true));
  }
  for (std::string_view link : kSupportLinks) {
    // Without this stop, the next successful add would overwrite the earlier refusal and hide it.
    if (!added) break;
    added = add(groups[1], command_item(app, labels, fmt::format("{}{}", kSupportPrefix, link),
                                        fmt::format("support.{}", link), {}, true));
  }
  if (added && shortcuts_help_enabled()) {
    added = add(groups.emplace_back(),
                command_item(app, labels, "shortcuts-help", "shortcutsHelp", {}, true));
  }
  if (!added) return std::unexpected(added.error());
  return groups;
}

// The pointer leads into the given menu, so it is valid only while the menu's list of submenus
// stays unchanged.
MenuItem* top_level_submenu(MenuModel& menu, std::string_view id) {
  const auto found = std::ranges::find_if(menu.submenus, [id](const MenuItem& item) {
    return item.kind == Kind::Submenu && item.id == id;
  });
  return found == menu.submenus.end() ? nullptr : &*found;
}

MenuItem* open_recent_submenu(MenuModel& menu) {
  MenuItem* file = top_level_submenu(menu, kFileSubmenu);
  if (file == nullptr) return nullptr;
  // Searches the direct entries of File and compares the kind as well, so a command with the same
  // id is not mistaken for the submenu.
  const auto found = std::ranges::find_if(file->items, [](const MenuItem& item) {
    return item.kind == Kind::Submenu && item.id == kOpenRecentSubmenu;
  });
  return found == file->items.end() ? nullptr : &*found;
}

// The part of the path after its last "/" or "\", or the whole path.
std::string_view file_name(std::string_view path) {
  // "/home/user/talk.vellumcast" gives "talk.vellumcast". A path ending in a slash gives an empty
  // name.
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::vector<app_state::RecentProjectEntry> recent_projects(const host::AppHandle& app) {
  const std::shared_ptr<host::Stores> stores = app.state<host::Stores>();
  // A missing store is turned into the same kind of failure as an unreadable state, so both take
  // the path below: a line on stderr and an empty list. The menu can still be built.
  auto view =
      stores ? app_state::load_app_state_view(*stores)
             : app_state::Result<app_state::AppStateView>(std::unexpected("no preference store"));
  if (!view) {
    fmt::print(stderr, "[shell menu] failed to load app state for Open Recent: {}\n", view.error());
    return {};
  }
  return std::move(view->recents);
}

// The items of Open Recent, newest first; an item the host refuses is left out.
std::vector<MenuItem> open_recent_items(const host::AppHandle& app, const Labels& labels) {
  const std::vector<app_state::RecentProjectEntry> recents = recent_projects(app);
  std::vector<MenuItem> items;
  for (const app_state::RecentProjectEntry& recent : recents) {
    MenuItem item;
    item.kind = Kind::Command;
    // The id carries the full path while the label shows just the file name, so two projects of
    // the same name in different folders stay distinct.
    item.id = fmt::format("{}{}", kOpenRecentPrefix, recent.path);
    item.label = file_name(recent.path);
    // A recent project that is not available stays in the list, greyed.
    item.enabled = recent.available;
    (void)add(items, made(app, std::move(item)));
  }
  // Tests the recents and not the items made: if the host refused each of them, the submenu stays
  // empty and does not claim that there are no recent projects.
  if (recents.empty()) {
    (void)add(items, command_item(app, labels, std::string(kOpenRecentEmpty), "noRecentProjects",
                                  {}, false));
  }
  return items;
}

}  // namespace

std::span<const DefaultLabel> default_menu_labels() {
  return kDefaultLabels;
}

std::optional<std::string> menu_label(const Labels& labels, std::string_view key) {
  const auto found = labels.find(key);
  // A blank label counts as not given. all_of is true for an empty text, so "" is covered as well.
  // A label that has other characters is returned untrimmed.
  if (found == labels.end() || std::ranges::all_of(found->second, is_space)) return std::nullopt;
  return found->second;
}

std::string menu_label_or_default(const Labels& labels, std::string_view key) {
  // A given label wins, then the built-in one. A key in neither, such as "undo" with no label
  // applied, gives an empty string.
  if (std::optional<std::string> label = menu_label(labels, key)) return std::move(*label);
  const auto row = std::ranges::find(kDefaultLabels, key, &DefaultLabel::key);
  return row == std::end(kDefaultLabels) ? std::string() : std::string(row->text);
}

Labels current_menu_labels() {
  LabelsInForce& value = labels_in_force();
  const std::lock_guard guard(value.mutex);
  // The copy is made while the guard is held, so the caller can use it without the lock. Before
  // labels are first applied it is an empty set, which leads to the defaults.
  return value.labels.value_or(Labels());
}

// The switch is read on each call. With clips turned off, "videoPreview" and "chapterCard" remain,
// in that order.
std::vector<std::string_view> view_menu_surfaces() {
  const bool clips = env_switch(kClipsVariable, kOnUnlessOffOrNo);
  std::vector<std::string_view> surfaces;
  for (std::string_view surface : kViewSurfaces) {
    if (clips || surface != kClipSurface) surfaces.push_back(surface);
  }
  return surfaces;
}

bool shortcuts_help_enabled() {
  return env_switch(kShortcutsHelpVariable, kOnUnlessOffOrNo);
}

Result<MenuItem> build_edit_submenu(const host::AppHandle& app, const Labels& labels) {
  std::vector<MenuItem> entries;
  // An empty optional in the table becomes a separator, which here splits Undo and Redo from the
  // clipboard items.
  for (const std::optional<StandardItem>& standard : kEditItems) {
    Result<void> added =
        add(entries, standard ? standard_item(app, labels, *standard) : separator(app));
    if (!added) return std::unexpected(added.error());
  }
  return submenu(app, labels, kEditSubmenu, "edit", std::move(entries));
}

// The entries come from the caller and are taken as they are, so they should have passed the
// host's check already.
Result<MenuItem> build_view_submenu(const host::AppHandle& app, const Labels& labels,
                                    std::vector<MenuItem> entries) {
  return submenu(app, labels, kViewSubmenu, "view", std::move(entries));
}

Result<MenuItem> build_window_submenu(const host::AppHandle& app, const Labels& labels) {
  std::vector<MenuItem> entries;
  for (StandardItem standard : kWindowItems) {
    if (auto added = add(entries, standard_item(app, labels, standard)); !added) {
      return std::unexpected(added.error());
    }
  }
  return submenu(app, labels, kWindowSubmenu, "window", std::move(entries));
}

// Makes Help with About alone. build_app_menu appends the remaining groups once the whole model
// exists.
Result<MenuItem> build_help_submenu(const host::AppHandle& app, const Labels& labels) {
  std::vector<MenuItem> entries;
  if (auto added = add(entries, standard_item(app, labels, StandardItem::About)); !added) {
    return std::unexpected(added.error());
  }
  return submenu(app, labels, kHelpSubmenu, "help", std::move(entries));
}

Result<bool> append_to_help_menu(const host::AppHandle& app, MenuModel& menu,
                                 std::vector<MenuItem> entries) {
  MenuItem* help = top_level_submenu(menu, kHelpSubmenu);
  // A menu without Help is not an error: the caller gets false and the entries are dropped.
  if (help == nullptr) return false;
  // Collected apart from the menu first, so a refused separator leaves Help exactly as it was.
  // With About present, a group of one entry adds two items: the separator and the entry.
  std::vector<MenuItem> appended;
  if (!help->items.empty()) {
    if (auto added = add(appended, separator(app)); !added) return std::unexpected(added.error());
  }
  std::ranges::move(entries, std::back_inserter(appended));
  std::ranges::move(appended, std::back_inserter(help->items));
  return true;
}

Result<MenuModel> build_app_menu(const host::AppHandle& app, bool project_open,
                                 const Labels& labels) {
  auto file = build_file_submenu(app, project_open, labels);
  if (!file) return std::unexpected(file.error());
  auto edit = build_edit_submenu(app, labels);
  if (!edit) return std::unexpected(edit.error());
  auto checks = view_entries(app, labels);
  if (!checks) return std::unexpected(checks.error());
  auto view = build_view_submenu(app, labels, std::move(*checks));
  if (!view) return std::unexpected(view.error());
  auto window = build_window_submenu(app, labels);
  if (!window) return std::unexpected(window.error());
  auto help = build_help_submenu(app, labels);
  if (!help) return std::unexpected(help.error());
  MenuModel menu;
  // The order of this list is the order in the menu bar.
  menu.submenus = {std::move(*file), std::move(*edit), std::move(*view), std::move(*window),
                   std::move(*help)};
  // The groups come after the assembly because append_to_help_menu looks for Help inside the menu.
  // Help then reads About, the update check, the acknowledgements with the support links, and the
  // shortcuts if enabled, with a separator between the groups.
  auto groups = help_groups(app, labels);
  if (!groups) return std::unexpected(groups.error());
  for (std::vector<MenuItem>& group : *groups) {
    if (auto appended = append_to_help_menu(app, menu, std::move(group)); !appended) {
      return std::unexpected(appended.error());
    }
  }
  return menu;
}

Result<void> install_app_menu(const host::AppHandle& app, MenuModel menu) {
  // The menu belongs to one labelled window, which must exist by now; otherwise the model is
  // dropped and an error returned.
  std::optional<host::WindowHandle> window = app.window(kMenuWindow);
  if (!window) return std::unexpected(fmt::format("no window labelled {}", kMenuWindow));
  return window->set_menu(std::move(menu));
}

std::optional<MenuItem> find_top_level_submenu(const host::AppHandle& app, std::string_view id) {
  std::optional<host::WindowHandle> window = app.window(kMenuWindow);
  std::optional<MenuModel> menu = window ? window->menu() : std::nullopt;
  if (!menu) return std::nullopt;
  // Points into the local copy of the menu. The submenu is moved out of that copy, so changes made
  // to the result do not reach the window until a menu is set again.
  MenuItem* found = top_level_submenu(*menu, id);
  if (found == nullptr) return std::nullopt;
  return std::move(*found);
}

void rebuild_open_recent_menu(const host::AppHandle& app) {
  std::optional<host::WindowHandle> window = app.window(kMenuWindow);
  std::optional<MenuModel> menu = window ? window->menu() : std::nullopt;
  // Checked before the refill, so a window without a menu, or a menu without Open Recent, does not
  // cost a read of the app state or a needless install.
  if (!menu || open_recent_submenu(*menu) == nullptr) return;
  // Uses the labels in force now, so the "no recent projects" text follows a change of language
  // made since the menu was built.
  internal::fill_open_recent(app, *menu, current_menu_labels());
  // As a failed append would, a failed install leaves the list as it was.
  (void)window->set_menu(std::move(*menu));
}

namespace internal {

bool replace_labels_in_force(const Labels& labels) {
  LabelsInForce& value = labels_in_force();
  const std::lock_guard guard(value.mutex);
  // Nothing applied yet differs from an empty set, so a first call with empty labels still counts
  // as a change. Comparing and storing under one lock means that of two simultaneous calls with
  // the same new labels, one gets true.
  if (value.labels == labels) return false;
  value.labels = labels;
  return true;
}

bool projects_item_shown() {
  ProjectsItem& value = projects_item();
  const std::lock_guard guard(value.mutex);
  return value.shown;
}

bool show_projects_item() {
  ProjectsItem& value = projects_item();
  const std::lock_guard guard(value.mutex);
  // The test and the set share one lock, so exactly one caller ever gets true, even if several
  // arrive together.
  if (value.shown) return false;
  value.shown = true;
  return true;
}

void fill_open_recent(const host::AppHandle& app, MenuModel& menu, const Labels& labels) {
  // The list is replaced as a whole, so repeated fills do not pile up items. A menu without File
  // or Open Recent is left alone, and the app state is then not read.
  if (MenuItem* recent = open_recent_submenu(menu)) recent->items = open_recent_items(app, labels);
}

}  // namespace internal
}  // namespace vc::menu
