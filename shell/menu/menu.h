// The main window's native menu bar: File, Edit, View, Window and Help, built
// whole from whether a project is open, whether Projects is shown and the
// labels in force, and its Open Recent submenu refilled from the recent
// projects. Its logic knows no GTK: it makes the host's plain-data MenuModel,
// asks the host to make each entry (a host may refuse one), and installs the
// model on the main window. Main thread only.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_state/app_state.h"
#include "shell/host/app.h"

namespace vc::menu {

// Label key to label, as the front-end sends them.
using Labels = app_state::TextMap;
template <class T>
using Result = std::expected<T, std::string>;

// The window that carries the menu bar.
inline constexpr std::string_view kMenuWindow = "main";

inline constexpr std::string_view kFileSubmenu = "file-submenu";
inline constexpr std::string_view kEditSubmenu = "edit-submenu";
inline constexpr std::string_view kViewSubmenu = "view-submenu";
inline constexpr std::string_view kOpenRecentSubmenu = "open-recent-submenu";
inline constexpr std::string_view kOpenRecentEmpty = "open-recent-empty";
// The host's reserved ids of the Window and Help submenus.
inline constexpr std::string_view kWindowSubmenu = "window-submenu";
inline constexpr std::string_view kHelpSubmenu = "help-submenu";

inline constexpr std::string_view kOpenRecentPrefix = "open-recent:";
inline constexpr std::string_view kSupportPrefix = "support:";
inline constexpr std::string_view kViewSurfacePrefix = "view-surface:";

// Off when set to "0", "no", "off" or "false", trimmed and in any case.
inline constexpr const char* kClipsVariable = "VITE_VELLUMCAST_CLIPS";
inline constexpr const char* kShortcutsHelpVariable = "VITE_VELLUMCAST_SHORTCUTS_HELP";

struct DefaultLabel {
  std::string_view key;
  std::string_view text;
};
// The built-in English labels, by label key.
std::span<const DefaultLabel> default_menu_labels();

// The label under `key` when it holds a character other than white space,
// used untrimmed; else none.
std::optional<std::string> menu_label(const Labels& labels, std::string_view key);
// `menu_label`, else the built-in label, else the empty text.
std::string menu_label_or_default(const Labels& labels, std::string_view key);
// A copy of the labels in force, or none applied yet as an empty map.
Labels current_menu_labels();

// The View surfaces in force: "videoPreview", "clipCard", "chapterCard",
// without "clipCard" when the clips switch is off.
std::vector<std::string_view> view_menu_surfaces();
bool shortcuts_help_enabled();

// The whole menu, or the host's error for the first entry it refuses.
[[nodiscard]] Result<host::MenuModel> build_app_menu(const host::AppHandle& app, bool project_open,
                                                     const Labels& labels);
[[nodiscard]] Result<host::MenuItem> build_edit_submenu(const host::AppHandle& app,
                                                        const Labels& labels);
[[nodiscard]] Result<host::MenuItem> build_view_submenu(const host::AppHandle& app,
                                                        const Labels& labels,
                                                        std::vector<host::MenuItem> entries);
[[nodiscard]] Result<host::MenuItem> build_window_submenu(const host::AppHandle& app,
                                                          const Labels& labels);
[[nodiscard]] Result<host::MenuItem> build_help_submenu(const host::AppHandle& app,
                                                        const Labels& labels);
// Appends the entries to Help, after a separator when it holds entries
// already; false when the menu has no Help.
[[nodiscard]] Result<bool> append_to_help_menu(const host::AppHandle& app, host::MenuModel& menu,
                                               std::vector<host::MenuItem> entries);

// Puts the menu on the main window.
[[nodiscard]] Result<void> install_app_menu(const host::AppHandle& app, host::MenuModel menu);
// The top-level submenu `id` of the installed menu, or none (also with no menu).
std::optional<host::MenuItem> find_top_level_submenu(const host::AppHandle& app,
                                                     std::string_view id);
// Refills Open Recent of the installed menu from the recent projects; failures
// are logged.
void rebuild_open_recent_menu(const host::AppHandle& app);

}  // namespace vc::menu
