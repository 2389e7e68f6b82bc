// The user's application-wide preferences: one record, `AppState`, kept in
// the store file "app-state.json" of the host's key-value store, one store key
// per field beside `version` 1. Nothing is held in memory between operations:
// each one loads the whole record, changes what it must and saves it again.
//
// Every load, change and save sequence of this file runs under one
// process-wide mutex. The store keeps each save whole, but not a sequence: a
// worker's recents update and a main-thread setter would otherwise each lose
// the other's change.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/record.h"
#include "shell/plugins/store.h"

namespace vc::app_state {

inline constexpr std::string_view kStoreName = "app-state.json";
inline constexpr uint64_t kVersion = 1;
inline constexpr size_t kMaxRecents = 10;
inline constexpr size_t kMaxMenuLabels = 128;
inline constexpr size_t kMaxDialogDirs = 32;
inline constexpr size_t kMaxDialogKeyBytes = 40;
inline constexpr std::string_view kLibraryFolderName = "Vellumcast";

using TextMap = std::map<std::string, std::string, std::less<>>;

// A default-made record holds the defaults of the field table.
struct AppState {
  AppState();
  std::vector<std::string> recents;  // newest first
  std::optional<std::string> library_dir;
  bool reopen_last_session = false;
  std::optional<std::string> last_project_path;
  std::string reader_layout;
  std::string filler_style;
  std::string ui_language;
  std::optional<std::string> ui_region;
  std::string ui_theme;
  bool benchmark_mode = false;
  TextMap menu_labels;  // by label key
  std::string menu_labels_language;
  TextMap dialog_dirs;  // by dialog key or group
  bool welcome_seeded = false;
  bool operator==(const AppState&) const = default;
};

// One field of the record as the store holds it. The member's type gives the
// JSON type: array of strings, string, string or absent, boolean, object of
// strings.
using FieldMember =
    std::variant<std::vector<std::string> AppState::*, std::string AppState::*,
                 std::optional<std::string> AppState::*, bool AppState::*, TextMap AppState::*>;

struct AppStateField {
  std::string_view key = {};
  FieldMember member = {};
  std::string_view default_text = {};              // a string field's default
  std::span<const std::string_view> choices = {};  // a string field's allowed values
  // An optional text: which texts are read (any when none); absent is
  // written as null, or not written at all so that the store keeps its text.
  bool (*accepts)(std::string_view text) = nullptr;
  bool absent_as_null = false;
  // An object: at most this many entries, each kept only when it passes.
  size_t max_entries = 0;
  bool (*keeps_entry)(std::string_view key, std::string_view value) = nullptr;
};

// The fields in the order of the store keys.
std::span<const AppStateField> app_state_fields();

// What a save writes under the field's key; none leaves the key as the store
// holds it.
std::optional<Value> stored_value(const AppState& state, const AppStateField& field);

AppState default_app_state();

// Two bytes, each A to Z.
bool is_region(std::string_view text);
// 1 to 40 bytes, each an ASCII letter or digit.
bool is_dialog_key(std::string_view key);
// On Linux: the folder begins with "/".
bool is_absolute_folder(std::string_view folder);

using Stores = host::Stores;
template <class T>
using Result = std::expected<T, std::string>;

// A `version` other than the JSON integer 1 gives the whole default record;
// otherwise each key falls back to its default on its own.
[[nodiscard]] Result<AppState> load_app_state(Stores& stores);
// Writes every key in the table's order; an absent library folder or last
// project is not written, so the store keeps its old text. No key is removed.
[[nodiscard]] Result<void> save_app_state(Stores& stores, const AppState& state);
// Load, change, save, as one sequence under the process-wide mutex; a failed
// change saves nothing.
[[nodiscard]] Result<void> change_app_state(Stores& stores,
                                            const std::function<Result<void>(AppState&)>& change);

// What get_app_state replies.
struct RecentProjectEntry {
  std::string path;
  bool available = false;  // the file system reports metadata for the path now
  bool operator==(const RecentProjectEntry&) const = default;
};

struct AppStateView {
  std::vector<RecentProjectEntry> recents;
  std::optional<std::string> library_dir;
  bool reopen_last_session = false;
  std::optional<std::string> last_project_path;
  std::string reader_layout;
  std::string filler_style;
  std::string ui_language;
  std::optional<std::string> ui_region;
  std::string ui_theme;
  bool benchmark_mode = false;
  bool operator==(const AppStateView&) const = default;
};

template <class = void>
constexpr auto json_record(RecordTag<RecentProjectEntry>) {
  return record<RecentProjectEntry>("RecentProjectEntry", field("path", &RecentProjectEntry::path),
                                    field("available", &RecentProjectEntry::available));
}

template <class = void>
constexpr auto json_record(RecordTag<AppStateView>) {
  return record<AppStateView>("AppStateView", field("recents", &AppStateView::recents),
                              field("libraryDir", &AppStateView::library_dir),
                              field("reopenLastSession", &AppStateView::reopen_last_session),
                              field("lastProjectPath", &AppStateView::last_project_path),
                              field("readerLayout", &AppStateView::reader_layout),
                              field("fillerStyle", &AppStateView::filler_style),
                              field("uiLanguage", &AppStateView::ui_language),
                              field("uiRegion", &AppStateView::ui_region),
                              field("uiTheme", &AppStateView::ui_theme),
                              field("benchmarkMode", &AppStateView::benchmark_mode));
}

[[nodiscard]] Result<AppStateView> load_app_state_view(Stores& stores);

// Setters: each validates before the store is opened ("invalid ui theme:
// neon"); a region of none clears the field.
[[nodiscard]] Result<void> store_ui_theme(Stores& stores, std::string_view theme);
[[nodiscard]] Result<void> store_ui_region(Stores& stores,
                                           const std::optional<std::string>& region);
[[nodiscard]] Result<void> store_ui_language(Stores& stores, std::string_view language);
[[nodiscard]] Result<void> store_filler_style(Stores& stores, std::string_view style);
[[nodiscard]] Result<void> store_reader_layout(Stores& stores, std::string_view layout);
[[nodiscard]] Result<void> store_benchmark_mode(Stores& stores, bool enabled);
[[nodiscard]] Result<void> store_reopen_last_session(Stores& stores, bool enabled);

// Puts the path first (exact bytes, no duplicate), keeps at most 10 and makes
// it the last project.
[[nodiscard]] Result<void> record_recent_project(Stores& stores, std::string_view path);
// Removes the path; the last project stays as it is.
[[nodiscard]] Result<void> forget_recent_project(Stores& stores, std::string_view path);

// Applies one dialog folder to a loaded record, or says why not.
[[nodiscard]] Result<void> put_dialog_dir(AppState& state, std::string_view key,
                                          std::string_view folder);
// The key's folder and, with a group, the group's; all or nothing.
[[nodiscard]] Result<void> store_dialog_dir(Stores& stores, std::string_view key,
                                            const std::optional<std::string>& group,
                                            std::string_view folder);
// The key's folder when it is a folder now, else the group's, else none.
[[nodiscard]] Result<std::optional<std::string>> lookup_dialog_dir(
    Stores& stores, std::string_view key, const std::optional<std::string>& group);

[[nodiscard]] Result<void> store_menu_labels(Stores& stores, std::string_view language,
                                             const TextMap& labels);
// The cached labels when the interface is not in English and they are of its
// language; else none.
[[nodiscard]] Result<std::optional<TextMap>> read_cached_menu_labels(Stores& stores);

// The stored library folder, else "Vellumcast" in the documents folder
// (stored at once); then made with its parents.
[[nodiscard]] Result<std::filesystem::path> resolve_library_dir(Stores& stores);

}  // namespace vc::app_state
