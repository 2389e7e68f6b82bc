/*
 * Keeps the settings and recent projects as one AppState in a named store. The table kFields ties
 * each stored key to a member, and defaults, loading and saving all walk it. Setters go through
 * change_app_state, which holds one process-wide mutex while it loads, changes and saves the whole
 * state. That mutex is not recursive, so a change callback must work on the state it is given and
 * not call back into the loading or storing functions. Bad stored values quietly become defaults,
 * while bad arguments to setters are refused with an error.
 */
#include "shell/app_state/app_state.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <system_error>

#include "core/base/file_write.h"
#include "core/base/overloaded.h"
#include "core/edit/text_keys.h"
#include "shell/host/app.h"

namespace vc::app_state {
namespace {

constexpr std::array<std::string_view, 2> kReaderLayouts = {"editorial", "script"};
constexpr std::array<std::string_view, 2> kFillerStyles = {"subtle", "marked"};
constexpr std::array<std::string_view, 3> kLanguages = {"en", "es", "fr"};
constexpr std::array<std::string_view, 3> kThemes = {"system", "daylight", "studio"};

// Applies the rules of put_dialog_dir to entries already stored, so a bad one is dropped on load
// without losing the rest.
bool keeps_dialog_entry(std::string_view key, std::string_view folder) {
  return is_dialog_key(key) && is_absolute_folder(folder);
}

// The type of the member pointer decides how a row is defaulted, read and written. A new member
// needs a row here, or it is neither loaded nor saved. default_text is not checked against
// choices, so the two must be kept in agreement by hand.
constexpr AppStateField kFields[] = {
    {.key = "recents", .member = &AppState::recents},
    {.key = "libraryDir", .member = &AppState::library_dir},
    {.key = "reopenLastSession", .member = &AppState::reopen_last_session},
    {.key = "lastProjectPath", .member = &AppState::last_project_path},
    {.key = "readerLayout",
     .member = &AppState::reader_layout,
     .default_text = "editorial",
     .choices = kReaderLayouts},
    {.key = "fillerStyle",
     .member = &AppState::filler_style,
     .default_text = "subtle",
     .choices = kFillerStyles},
    {.key = "uiLanguage",
     .member = &AppState::ui_language,
     .default_text = "en",
     .choices = kLanguages},
    {.key = "uiRegion",
     .member = &AppState::ui_region,
     .accepts = is_region,
     .absent_as_null = true},
    {.key = "uiTheme", .member = &AppState::ui_theme, .default_text = "system", .choices = kThemes},
    {.key = "benchmarkMode", .member = &AppState::benchmark_mode},
    {.key = "menuLabels", .member = &AppState::menu_labels, .max_entries = kMaxMenuLabels},
    {.key = "menuLabelsLanguage",
     .member = &AppState::menu_labels_language,
     .default_text = "en",
     .choices = kLanguages},
    {.key = "dialogDirs",
     .member = &AppState::dialog_dirs,
     .max_entries = kMaxDialogDirs,
     .keeps_entry = keeps_dialog_entry},
    {.key = "welcomeSeeded", .member = &AppState::welcome_seeded},
};

// The result of the search is dereferenced unchecked, so the key must be one of the table's;
// callers pass literals.
const AppStateField& field_of(std::string_view key) {
  return *std::ranges::find(kFields, key, &AppStateField::key);
}

bool is_choice(const AppStateField& field, std::string_view text) {
  return std::ranges::find(field.choices, text) != field.choices.end();
}

void set_default(AppState& state, const AppStateField& field) {
  std::visit(Overloaded{
                 [&](std::vector<std::string> AppState::*m) { (state.*m).clear(); },
                 [&](std::string AppState::*m) { state.*m = field.default_text; },
                 [&](std::optional<std::string> AppState::*m) { (state.*m).reset(); },
                 [&](bool AppState::*m) { state.*m = false; },
                 [&](TextMap AppState::*m) { (state.*m).clear(); },
             },
             field.member);
}

// All or nothing: one element that is not a string refuses the list, so ["/a", 3] gives no value
// and the caller keeps its default.
std::optional<std::vector<std::string>> read_texts(const Value& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<std::string> texts;
  for (const Value& element : value.elements()) {
    if (element.kind() != NodeKind::String) return std::nullopt;
    texts.emplace_back(element.as_string());
  }
  return texts;
}

// A wrong type, too many entries or a text that is not a string refuses the whole map, whereas an
// entry the field's filter rejects is merely skipped. For dialogDirs, {"open": "/a", "save": "b"}
// keeps "open" alone, because "b" is not absolute. The limit counts entries before filtering.
std::optional<TextMap> read_text_map(const AppStateField& field, const Value& value) {
  if (!value.is_object() || value.members().size() > field.max_entries) return std::nullopt;
  TextMap map;
  for (const auto& member : value.members()) {
    if (member.value.kind() != NodeKind::String) return std::nullopt;
    const std::string_view key = member.key.view();
    const std::string_view text = member.value.as_string();
    if (field.keeps_entry == nullptr || field.keeps_entry(key, text)) map.emplace(key, text);
  }
  return map;
}

// The stored value when it is of the field's type and allowed; the field's
// default otherwise.
void read_field(AppState& state, const AppStateField& field, const Value& value) {
  // A refused value leaves the member untouched, so the default is whatever the state already
  // holds. The state passed in must therefore be freshly constructed.
  const bool is_text = value.kind() == NodeKind::String;
  std::visit(Overloaded{
                 [&](std::vector<std::string> AppState::*m) {
                   if (auto texts = read_texts(value)) state.*m = std::move(*texts);
                 },
                 [&](std::string AppState::*m) {
                   // A plain text field must list its choices: with an empty list, is_choice
                   // refuses every text.
                   if (is_text && is_choice(field, value.as_string())) state.*m = value.as_string();
                 },
                 [&](std::optional<std::string> AppState::*m) {
                   // Without an accepts check any string is taken. A value that is not a string,
                   // null included, leaves the member absent.
                   if (is_text && (field.accepts == nullptr || field.accepts(value.as_string()))) {
                     state.*m = std::string(value.as_string());
                   }
                 },
                 [&](bool AppState::*m) {
                   if (value.kind() == NodeKind::Boolean) state.*m = value.as_bool();
                 },
                 [&](TextMap AppState::*m) {
                   if (auto map = read_text_map(field, value)) state.*m = std::move(*map);
                 },
             },
             field.member);
}

Value text_map_value(const TextMap& map) {
  Value object = Value::object();
  for (const auto& [key, text] : map) object.set(key, Value(text));
  return object;
}

}  // namespace

// An empty result means there is nothing to write, which differs from writing a null. An absent
// ui_region is written because its row sets absent_as_null, while an absent library_dir gives
// std::nullopt.
std::optional<Value> stored_value(const AppState& state, const AppStateField& field) {
  return std::visit(
      Overloaded{
          [&](std::vector<std::string> AppState::*m) -> std::optional<Value> {
            Value array = Value::array();
            for (const std::string& text : state.*m) array.add_element(Value(text));
            return array;
          },
          [&](std::string AppState::*m) -> std::optional<Value> { return Value(state.*m); },
          [&](std::optional<std::string> AppState::*m) -> std::optional<Value> {
            if (state.*m) return Value(*(state.*m));
            if (field.absent_as_null) return Value();
            return std::nullopt;
          },
          [&](bool AppState::*m) -> std::optional<Value> { return Value(state.*m); },
          [&](TextMap AppState::*m) -> std::optional<Value> { return text_map_value(state.*m); },
      },
      field.member);
}

namespace {

// One mutex for the whole process, whichever Stores is passed. As a function-local static it is
// built on first use, and that is thread-safe.
std::mutex& app_state_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The rest of this file holds the mutex around these.

Result<std::shared_ptr<host::Store>> open_store(Stores& stores) {
  return stores.load(kStoreName);
}

Result<AppState> load_locked(Stores& stores) {
  auto store = open_store(stores);
  if (!store) return std::unexpected(store.error());
  AppState state;
  const std::optional<Value> version = (*store)->get("version");
  // A missing version, one of another type or another number gives plain defaults and no error.
  // The next change then starts from those defaults and saves them under the current version.
  if (!version || version->kind() != NodeKind::Unsigned || version->as_unsigned() != kVersion) {
    return state;
  }
  for (const AppStateField& field : kFields) {
    if (const std::optional<Value> value = (*store)->get(field.key)) {
      read_field(state, field, *value);
    }
  }
  return state;
}

Result<void> save_locked(Stores& stores, const AppState& state) {
  auto store = open_store(stores);
  if (!store) return std::unexpected(store.error());
  (*store)->set("version", Value(kVersion));
  for (const AppStateField& field : kFields) {
    // A field without a value is left as it stands in the store. A field that can be cleared
    // therefore needs absent_as_null: store_ui_region may reset the region, and the null written
    // for it reads back as absent.
    if (std::optional<Value> value = stored_value(state, field)) {
      (*store)->set(field.key, std::move(*value));
    }
  }
  return (*store)->save();
}

Result<void> change_locked(Stores& stores, const std::function<Result<void>(AppState&)>& change) {
  auto state = load_locked(stores);
  if (!state) return std::unexpected(state.error());
  // The change works on a local copy, so one that fails half-way leaves nothing behind in the
  // store.
  if (auto changed = change(*state); !changed) return changed;
  return save_locked(stores, *state);
}

// A setter of one enumerated text field, checked against the field's choices.
Result<void> store_choice(Stores& stores, std::string_view key, std::string_view what,
                          std::string_view text) {
  // Checked before the lock is taken or the store opened. For "uiTheme" and the text "dark" the
  // error reads "invalid ui theme: dark".
  const AppStateField& field = field_of(key);
  if (!is_choice(field, text)) return std::unexpected(fmt::format("invalid {}: {}", what, text));
  // std::get throws if the row holds another kind of member, so the key must name a plain text
  // field and not an optional one such as uiRegion.
  const auto member = std::get<std::string AppState::*>(field.member);
  return change_app_state(stores, [&](AppState& state) -> Result<void> {
    state.*member = text;
    return {};
  });
}

Result<void> store_flag(Stores& stores, bool AppState::*member, bool enabled) {
  return change_app_state(stores, [&](AppState& state) -> Result<void> {
    state.*member = enabled;
    return {};
  });
}

// Compares the exact text, so "/a/b" and "/a//b" count as two different projects.
void remove_path(std::vector<std::string>& paths, std::string_view path) {
  std::erase_if(paths, [&](const std::string& entry) { return entry == path; });
}

// The overload with an error code does not throw; a missing or unreachable folder simply counts as
// no folder.
bool is_folder(const std::string& folder) {
  std::error_code failed;
  return std::filesystem::is_directory(folder, failed);
}

// stat follows symbolic links, so a link whose target is gone counts as missing, as does a path in
// a folder that may not be searched.
bool exists_now(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

}  // namespace

// Gives each new state the table's defaults, which read_field depends on when it refuses a stored
// value.
AppState::AppState() {
  for (const AppStateField& field : kFields) set_default(*this, field);
}

std::span<const AppStateField> app_state_fields() {
  return kFields;
}

AppState default_app_state() {
  return AppState();
}

// Checks the form only: "US" passes, "us" and "USA" do not, and no list of real regions is
// consulted.
bool is_region(std::string_view text) {
  return text.size() == 2 && std::ranges::all_of(text, [](char c) { return c >= 'A' && c <= 'Z'; });
}

bool is_dialog_key(std::string_view key) {
  // Spelled out as ASCII ranges, so the answer does not depend on the locale as std::isalnum
  // would.
  const auto alphanumeric = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  };
  return !key.empty() && key.size() <= kMaxDialogKeyBytes && std::ranges::all_of(key, alphanumeric);
}

// Looks at the first character alone. Whether the folder exists is asked later, by
// lookup_dialog_dir, since a folder can come and go.
bool is_absolute_folder(std::string_view folder) {
  return folder.starts_with('/');
}

Result<AppState> load_app_state(Stores& stores) {
  const std::lock_guard lock(app_state_mutex());
  return load_locked(stores);
}

Result<void> save_app_state(Stores& stores, const AppState& state) {
  const std::lock_guard lock(app_state_mutex());
  return save_locked(stores, state);
}

Result<void> change_app_state(Stores& stores,
                              const std::function<Result<void>(AppState&)>& change) {
  const std::lock_guard lock(app_state_mutex());
  return change_locked(stores, change);
}

Result<AppStateView> load_app_state_view(Stores& stores) {
  // The mutex is released again when this returns, so the file checks below do not hold up other
  // callers on a slow disk.
  auto state = load_app_state(stores);
  if (!state) return std::unexpected(state.error());
  AppStateView view;
  for (std::string& path : state->recents) {
    // Has to be found out before the next line moves the path away.
    const bool available = exists_now(path);
    view.recents.push_back({std::move(path), available});
  }
  view.library_dir = std::move(state->library_dir);
  view.reopen_last_session = state->reopen_last_session;
  view.last_project_path = std::move(state->last_project_path);
  view.reader_layout = std::move(state->reader_layout);
  view.filler_style = std::move(state->filler_style);
  view.ui_language = std::move(state->ui_language);
  view.ui_region = std::move(state->ui_region);
  view.ui_theme = std::move(state->ui_theme);
  view.benchmark_mode = state->benchmark_mode;
  return view;
}

Result<void> store_ui_theme(Stores& stores, std::string_view theme) {
  return store_choice(stores, "uiTheme", "ui theme", theme);
}

Result<void> store_ui_language(Stores& stores, std::string_view language) {
  return store_choice(stores, "uiLanguage", "ui language", language);
}

Result<void> store_filler_style(Stores& stores, std::string_view style) {
  return store_choice(stores, "fillerStyle", "filler style", style);
}

Result<void> store_reader_layout(Stores& stores, std::string_view layout) {
  return store_choice(stores, "readerLayout", "reader layout", layout);
}

// No region clears the stored one; a region that is given must pass is_region first.
Result<void> store_ui_region(Stores& stores, const std::optional<std::string>& region) {
  if (region && !is_region(*region)) {
    return std::unexpected(fmt::format("invalid ui region: {}", *region));
  }
  return change_app_state(stores, [&](AppState& state) -> Result<void> {
    state.ui_region = region;
    return {};
  });
}

Result<void> store_benchmark_mode(Stores& stores, bool enabled) {
  return store_flag(stores, &AppState::benchmark_mode, enabled);
}

Result<void> store_reopen_last_session(Stores& stores, bool enabled) {
  return store_flag(stores, &AppState::reopen_last_session, enabled);
}

Result<void> record_recent_project(Stores& stores, std::string_view path) {
  return change_app_state(stores, [&](AppState& state) -> Result<void> {
    // Removing the path before inserting it moves a known project to the front instead of listing
    // it twice: with a, b, c stored, opening c gives c, a, b. The resize then drops the oldest
    // beyond kMaxRecents.
    remove_path(state.recents, path);
    state.recents.insert(state.recents.begin(), std::string(path));
    if (state.recents.size() > kMaxRecents) state.recents.resize(kMaxRecents);
    state.last_project_path = std::string(path);
    return {};
  });
}

// Changes the list alone, last_project_path stays as it is; a path that is not listed is no error.
Result<void> forget_recent_project(Stores& stores, std::string_view path) {
  return change_app_state(stores, [&](AppState& state) -> Result<void> {
    remove_path(state.recents, path);
    return {};
  });
}

Result<void> put_dialog_dir(AppState& state, std::string_view key, std::string_view folder) {
  if (!is_dialog_key(key)) return std::unexpected(fmt::format("invalid dialog key: {}", key));
  if (!is_absolute_folder(folder)) {
    return std::unexpected(fmt::format("dialog folder is not an absolute path: {}", folder));
  }
  const auto stored = state.dialog_dirs.find(key);
  // A known key is updated even when the map is full; the limit below applies to new keys.
  if (stored != state.dialog_dirs.end()) {
    stored->second = folder;
    return {};
  }
  // One entry more than the limit would make read_text_map refuse the whole map at the next load,
  // so it is stopped here.
  if (state.dialog_dirs.size() >= kMaxDialogDirs) {
    return std::unexpected(fmt::format("too many dialog folders (max {})", kMaxDialogDirs));
  }
  state.dialog_dirs.emplace(key, folder);
  return {};
}

Result<void> store_dialog_dir(Stores& stores, std::string_view key,
                              const std::optional<std::string>& group, std::string_view folder) {
  return change_app_state(stores, [&](AppState& state) -> Result<void> {
    // Both entries go into the same loaded state and are saved together. With one place free and
    // two new keys, the second put fails and the first is not stored either.
    if (auto put = put_dialog_dir(state, key, folder); !put) return put;
    if (group) return put_dialog_dir(state, *group, folder);
    return {};
  });
}

Result<std::optional<std::string>> lookup_dialog_dir(Stores& stores, std::string_view key,
                                                     const std::optional<std::string>& group) {
  auto state = load_app_state(stores);
  if (!state) return std::unexpected(state.error());
  // A stored folder that no longer exists is passed over but not removed, so it counts again once
  // it is back, for example on a remounted drive.
  const auto usable = [&](std::string_view name) -> std::optional<std::string> {
    const auto found = state->dialog_dirs.find(name);
    if (found == state->dialog_dirs.end() || !is_folder(found->second)) return std::nullopt;
    return found->second;
  };
  // The key's own folder wins; the group's is the fallback when the key has none that is usable.
  if (auto folder = usable(key)) return folder;
  if (group) return usable(*group);
  return std::nullopt;
}

Result<void> store_menu_labels(Stores& stores, std::string_view language, const TextMap& labels) {
  if (!is_choice(field_of("menuLabelsLanguage"), language)) {
    return std::unexpected(fmt::format("invalid ui language: {}", language));
  }
  // A larger map would be saved but then refused whole on loading, so the limit is enforced before
  // storing.
  if (labels.size() > kMaxMenuLabels) {
    return std::unexpected(
        fmt::format("too many menu labels: {} (max {})", labels.size(), kMaxMenuLabels));
  }
  return change_app_state(stores, [&](AppState& state) -> Result<void> {
    // Labels and language are saved in one change, so read_cached_menu_labels can tell whether the
    // labels belong to the current language.
    state.menu_labels = labels;
    state.menu_labels_language = language;
    return {};
  });
}

Result<std::optional<TextMap>> read_cached_menu_labels(Stores& stores) {
  auto state = load_app_state(stores);
  if (!state) return std::unexpected(state.error());
  // Labels count only for a language other than "en" that they were stored for. With ui_language
  // "es" and labels kept for "fr" the result is empty, not a menu in the wrong language.
  if (state->ui_language == "en" || state->menu_labels.empty() ||
      state->menu_labels_language != state->ui_language) {
    return std::nullopt;
  }
  return std::move(state->menu_labels);
}

Result<std::filesystem::path> resolve_library_dir(Stores& stores) {
  std::filesystem::path folder;
  {
    // One lock covers the load and the save, so no other change can slip in between and be
    // overwritten. The _locked functions are used because the public ones would lock the same
    // mutex again. The block ends before the folder is created, which keeps that disk work outside
    // the lock.
    const std::lock_guard lock(app_state_mutex());
    auto state = load_locked(stores);
    if (!state) return std::unexpected(state.error());
    if (state->library_dir) {
      folder = *state->library_dir;
    } else {
      auto documents = host::documents_folder();
      if (!documents) {
        return std::unexpected(
            fmt::format("could not locate documents directory: {}", documents.error()));
      }
      folder = *documents / kLibraryFolderName;
      state->library_dir = replace_ill_formed_utf8(folder.native());
      if (auto saved = save_locked(stores, *state); !saved) return std::unexpected(saved.error());
    }
  }
  std::error_code failed;
  // A folder that is already there is no error, so this can run on each call and brings back one
  // that was deleted.
  std::filesystem::create_directories(folder, failed);
  if (failed) {
    return std::unexpected(fmt::format("could not create project library directory {}: {}",
                                       folder.native(), os_error_text(failed.value())));
  }
  return folder;
}

}  // namespace vc::app_state
