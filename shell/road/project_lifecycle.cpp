/*
 * Serves the requests that create, open, save and import projects, and the commands that discard a
 * placeholder or seed the welcome project. A request does its slow file work first and hands the
 * result to a short step under the dispatcher lock. Recents and menus are touched only once that
 * step has succeeded. Errors up to the commit go back to the caller, while those of the follow-up
 * work are only printed to stderr. The anchor and the discard both delete files and rely on the
 * same placeholder tests.
 */
#include "shell/road/project_lifecycle.h"

#include <fmt/format.h>

#include <system_error>
#include <utility>
#include <variant>

#include "core/base/path_compare.h"
#include "core/base/utf8.h"
#include "core/ipc/dispatcher.h"
#include "core/ipc/error_mapping.h"
#include "core/ipc/import_ops.h"
#include "core/ipc/op.h"
#include "core/ipc/session.h"
#include "core/media/index_cache.h"
#include "core/project/launcher_list.h"
#include "core/project/launcher_peek.h"
#include "core/project/project_error.h"
#include "shell/app/shared_states.h"
#include "shell/app_state/app_state.h"
#include "shell/commands/frame_channel.h"
#include "shell/menu/menu.h"
#include "shell/menu/menu_state.h"
#include "shell/observe/dispatcher_lock.h"
#include "shell/road/phases.h"
#include "shell/road/scan_registry.h"
#include "shell/road/welcome_project.h"

namespace vc::road {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPlaceholderBase = "Untitled";

host::Stores& app_stores(const host::AppHandle& app) {
  return shell::shared_state<host::Stores>(app);
}

std::optional<IpcError> refused_arguments(const IpcRequest& request) {
  return check_op_arguments(request.op);
}

std::string project_file_name(std::string_view base, uint64_t n) {
  if (n == 1) return fmt::format("{}.{}", base, kProjectExtension);
  return fmt::format("{} {}.{}", base, n, kProjectExtension);
}

void log_failure(std::string_view prefix, std::string_view error) {
  fmt::print(stderr, "{}{}\n", prefix, error);
}

// The task owns its copy of the path, so it does not depend on the request that started it.
void start_index_warmup(const host::AppHandle& app, fs::path media) {
  shell::spawn_blocking(app, [media = std::move(media)] { warm_index_task(media); });
}

// Shared by newProject and newUntitledProject. The file is created before the lock is taken, so a
// failed creation never reaches the dispatcher.
ReplyOutcome new_project_at(uint64_t id, const std::string& path_text, const host::AppHandle& app) {
  const fs::path path(path_text);
  auto loaded = create_project_session(path);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  // The lambda's scope ends the lock before the recents file and the menus are dealt with.
  ReplyOutcome installed = [&]() -> ReplyOutcome {
    auto held =
        observe::lock_dispatcher_for_op(shell::dispatcher_mutex(app), "newProject#commit", id);
    return install_if_present(*held, path, std::move(*loaded));
  }();
  if (installed) note_project_opened(app, path_text);
  return installed;
}

// ---- The import anchor ----------------------------------------------------------

std::optional<std::string> seam_failure(int step) {
  // An unset hook gives nullopt, which the anchor's steps read as leave to go on.
  const auto& fail = lifecycle_seams().anchor_failure;
  return fail ? fail(step) : std::nullopt;
}

// Each sidecar is only a log of the deleted file; a missing one is fine.
void remove_sidecars(const std::string& path_text) {
  std::error_code ignored;
  // The suffix goes after the extension: Untitled.vellumcast has the log Untitled.vellumcast-wal.
  fs::remove(path_text + "-wal", ignored);
  fs::remove(path_text + "-shm", ignored);
}

std::optional<std::string> remove_placeholder(const fs::path& path) {
  if (auto failed = seam_failure(9)) return failed;
  std::error_code error;
  // fs::remove returns false without an error when the file is not there, so that case needs its
  // own text.
  if (!fs::remove(path, error)) return error ? error.message() : "no such file";
  return std::nullopt;
}

void log_placeholder_removal(const fs::path& path, std::string_view error) {
  fmt::print(stderr, "[shell import_anchor] failed to remove placeholder {}: {}\n",
             display_path(path), error);
}

// Only the last extension is cut: talk.final.mp4 gives talk.final. An empty stem or one that is
// not UTF-8 falls back to the placeholder base, and the copy then gets the next free Untitled
// name.
std::string anchored_name(const fs::path& media) {
  const std::string stem = media.stem().string();
  if (stem.empty() || !is_valid_utf8(stem)) return std::string(kPlaceholderBase);
  return stem;
}

// Moves the open placeholder to a name taken from its media by copy, switch and delete, in that
// order. The lock is taken briefly three times and is not held during the copy. A failure before
// the delete returns with the placeholder file still in place, and no failure reaches the import's
// reply.
void anchor_import(const host::AppHandle& app, const fs::path& media) {
  shell::DispatcherMutex& mutex = shell::dispatcher_mutex(app);
  // Copies the path out so that the lock is free again before the library lookup and the file
  // work.
  const std::optional<fs::path> current = [&] {
    auto held = observe::lock_dispatcher_quiet(mutex, "importAnchor#currentPath");
    return current_project_path(*held);
  }();
  if (!current) return;
  const std::string stem = current->stem().string();
  // A project with an ordinary name leaves here, before the library lookup, so a lookup failure is
  // not logged for it.
  if (!is_valid_utf8(stem) || !is_placeholder_stem(stem)) return;
  auto library = app_state::resolve_library_dir(app_stores(app));
  if (!library)
    return log_failure("[shell import_anchor] failed to resolve library dir: ", library.error());
  if (!is_placeholder_in_library(*current, *library)) return;
  // For talk.mp4 this is talk.vellumcast in the library, or talk 2.vellumcast when the first name
  // is taken.
  const std::string target = display_path(next_free_project_path(*library, anchored_name(media)));
  auto plan = [&]() -> std::expected<SaveAsPlan, std::string> {
    // The test hook is asked before the lock and the real step, so a forced failure leaves the
    // dispatcher untouched.
    if (auto failed = seam_failure(6)) return std::unexpected(*failed);
    auto held = observe::lock_dispatcher_quiet(mutex, "importAnchor#saveAsPrepare");
    auto prepared = prepare_save_as(*held, fs::path(target));
    if (!prepared) return std::unexpected(prepared.error().message);
    return std::move(*prepared);
  }();
  if (!plan) return log_failure("[shell import_anchor] save_as_prepare failed: ", plan.error());
  auto copied = [&]() -> std::expected<void, std::string> {
    if (auto failed = seam_failure(7)) return std::unexpected(*failed);
    auto done = save_project_copy(*plan);
    if (!done) return std::unexpected(done.error().message);
    return {};
  }();
  if (!copied) return log_failure("[shell import_anchor] copy_project failed: ", copied.error());
  auto switched = [&]() -> std::expected<void, std::string> {
    if (auto failed = seam_failure(8)) return std::unexpected(*failed);
    auto held = observe::lock_dispatcher_quiet(mutex, "importAnchor#saveAsCommit");
    auto done = switch_to_saved_copy(*held, *plan);
    if (!done) return std::unexpected(done.error().message);
    return {};
  }();
  if (!switched)
    return log_failure("[shell import_anchor] save_as_commit failed: ", switched.error());
  // Must follow the switch: until then this is the open project's file.
  if (auto failed = remove_placeholder(*current)) return log_placeholder_removal(*current, *failed);
  // A later placeholder of this name must not meet the old file's log.
  remove_sidecars(current->string());
  note_project_opened(app, target);
}

// ---- Discard ----------------------------------------------------------------------

void refresh_open_recent(const host::AppHandle& app) {
  auto posted = app.run_on_main_thread([app] { menu::rebuild_open_recent_menu(app); });
  if (!posted)
    log_failure("[shell menu] failed to marshal menu refresh onto main thread: ", posted.error());
}

host::InvokeAnswer discard_untitled_project(const commands::CommandCall& call) {
  auto path = RequestPath{call.args.get<std::string>(0)}.checked("path");
  if (!path) return host::InvokeOutcome(std::unexpected(std::move(path.error())));
  // A path that fails the discard rules answers false and is not an error; only a malformed path
  // argument is one.
  const bool discarded = discard_placeholder_project(call.app, *path);
  if (discarded) refresh_open_recent(call.app);
  return commands::json_answer(discarded);
}

// Null stands both for a failed seeding and for nothing seeded; only the failure is logged, so the
// caller cannot tell them apart.
host::InvokeAnswer take_welcome_seed_path(const commands::CommandCall& call) {
  auto seeded = seed_welcome_project(app_stores(call.app));
  if (!seeded) {
    log_failure("[shell welcome] failed to seed welcome project: ", seeded.error());
    return commands::null_answer();
  }
  if (!*seeded) return commands::null_answer();
  return commands::json_answer(display_path(**seeded));
}

}  // namespace

// The caller must hold the dispatcher lock. discard_placeholder_project deletes under the same
// lock, so it cannot remove the file between this check and the install.
std::expected<Reply, IpcError> install_if_present(Dispatcher& dispatcher, const fs::path& path,
                                                  LoadedProject loaded) {
  std::error_code error;
  // exists also returns false when the check itself fails, so an unreadable location is reported
  // as a missing project.
  if (!fs::exists(path, error)) return std::unexpected(to_ipc_error(project_not_found(path)));
  return install_session(dispatcher, std::move(loaded));
}

// ---- Helpers ----------------------------------------------------------------------

fs::path next_free_project_path(const fs::path& folder, std::string_view base) {
  // Counts up until a name is free: with Untitled and Untitled 2 present it returns Untitled 3.
  for (uint64_t n = 1;; ++n) {
    fs::path candidate = folder / project_file_name(base, n);
    std::error_code error;
    // symlink_status looks at the link itself, so a link whose target is gone still makes the name
    // taken.
    const fs::file_status status = fs::symlink_status(candidate, error);
    if (error || !fs::exists(status)) return candidate;
  }
}

// The value of the number is not checked: Untitled 12 and Untitled 007 both pass, while Untitled2
// and Untitled 2b do not.
bool is_placeholder_stem(std::string_view stem) {
  if (stem == kPlaceholderBase) return true;
  // Repeats kPlaceholderBase with the space that project_file_name puts before the number; the
  // three must change together, or new placeholders are no longer recognised.
  constexpr std::string_view kPrefix = "Untitled ";
  // The size test also refuses the bare prefix, which would otherwise pass the digit loop with
  // nothing to check.
  if (stem.size() <= kPrefix.size() || !stem.starts_with(kPrefix)) return false;
  for (char c : stem.substr(kPrefix.size())) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool is_placeholder_in_library(const fs::path& path, const fs::path& library) {
  const std::string stem = path.stem().string();
  if (!is_valid_utf8(stem) || !is_placeholder_stem(stem)) return false;
  // Compares the direct parent only, so a file in a subfolder of the library does not count, while
  // a library reached through a symlink does.
  return same_file_path(path.parent_path(), library);
}

bool same_file_path(const fs::path& a, const fs::path& b) {
  std::error_code error_a;
  std::error_code error_b;
  // canonical needs the path to exist, so one missing path is enough to send the pair to
  // same_path. When both exist, links and dot segments are resolved first, and /a/../b equals /b.
  const fs::path canonical_a = fs::canonical(a, error_a);
  const fs::path canonical_b = fs::canonical(b, error_b);
  if (!error_a && !error_b) return canonical_a == canonical_b;
  return same_path(a, b);
}

// The two halves are independent: a failed write to the recents still leads to the menu refresh.
// The write comes first, so that the rebuild posted after it can show the new entry.
void note_project_opened(const host::AppHandle& app, std::string_view path) {
  if (auto recorded = app_state::record_recent_project(app_stores(app), path); !recorded) {
    log_failure("[shell app_state] failed to record recent project: ", recorded.error());
  }
  auto posted = app.run_on_main_thread([app] {
    menu::rebuild_open_recent_menu(app);
    menu::set_menu_project_open(app, true);
  });
  if (!posted)
    log_failure("[shell menu] failed to marshal menu refresh onto main thread: ", posted.error());
}

void warm_index_task(const fs::path& media) {
  auto index = get_or_build_media_index(media);
  if (!index) {
    fmt::print(stderr, "[shell warm-index] index warm failed for {}: {}\n", display_path(media),
               media_index_error_text(index.error()));
  }
}

// ---- Handlers -----------------------------------------------------------------------

ReplyOutcome new_project_request(IpcRequest& request, const host::AppHandle& app) {
  if (auto refused = refused_arguments(request)) return std::unexpected(std::move(*refused));
  // std::get throws when the request holds another op, so this handler must be given NewProject
  // alone; the handlers below depend on their own op in the same way.
  return new_project_at(request.id, std::get<ops::NewProject>(request.op).path.text, app);
}

ReplyOutcome new_untitled_project_request(IpcRequest& request, const host::AppHandle& app) {
  auto library = app_state::resolve_library_dir(app_stores(app));
  if (!library) return std::unexpected(IpcError{IpcErrorCode::Io, library.error()});
  const std::string path = display_path(next_free_project_path(*library, kPlaceholderBase));
  // Scans are cancelled only once the library is known, so a failed lookup leaves them running.
  // They stay cancelled if the creation that follows fails.
  cancel_all_scans(shell::shared_state<shell::ScanRegistry>(app));
  return new_project_at(request.id, path, app);
}

ReplyOutcome open_project_request(IpcRequest& request, const host::AppHandle& app) {
  if (auto refused = refused_arguments(request)) return std::unexpected(std::move(*refused));
  const std::string& text = std::get<ops::OpenProject>(request.op).path.text;
  const fs::path path(text);
  auto loaded = open_project_session(path);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  if (lifecycle_seams().before_open_commit) lifecycle_seams().before_open_commit();
  shell::DispatcherMutex& mutex = shell::dispatcher_mutex(app);
  // The guard must end with this lambda, because the same mutex is locked again further down.
  ReplyOutcome installed = [&]() -> ReplyOutcome {
    auto held = observe::lock_dispatcher_for_op(mutex, "openProject#commit", request.id);
    return install_if_present(*held, path, std::move(*loaded));
  }();
  if (!installed) return installed;
  note_project_opened(app, text);
  // This is a new lock, so the source is read from whichever project is open by now. Building the
  // index happens in the spawned task, not under this lock.
  auto held = observe::lock_dispatcher_for_op(mutex, "openProject#warmIndex", request.id);
  if (std::optional<fs::path> media = present_primary_source(*held)) {
    start_index_warmup(app, std::move(*media));
  }
  return installed;
}

ReplyOutcome save_as_request(IpcRequest& request, const host::AppHandle& app) {
  if (auto refused = refused_arguments(request)) return std::unexpected(std::move(*refused));
  const std::string& text = std::get<ops::SaveAs>(request.op).path.text;
  OpPhases phases(request.id, "saveAs", app, phases_of("saveAs"));
  // The plan carries what the copy and the switch need, so the copy itself does not touch the
  // dispatcher.
  auto plan = phases.prepare(
      [&](Dispatcher& dispatcher) { return prepare_save_as(dispatcher, fs::path(text)); });
  if (!plan) return std::unexpected(std::move(plan.error()));
  // A failed copy returns before the commit, and the dispatcher is never switched to a partial
  // file.
  if (auto copied = save_project_copy(*plan); !copied) {
    return std::unexpected(std::move(copied.error()));
  }
  auto saved = phases.commit(
      [&](Dispatcher& dispatcher) { return switch_to_saved_copy(dispatcher, *plan); });
  if (saved) note_project_opened(app, text);
  return saved;
}

ReplyOutcome import_media_request(IpcRequest& request, const host::AppHandle& app) {
  if (auto refused = refused_arguments(request)) return std::unexpected(std::move(*refused));
  const std::string& text = std::get<ops::ImportMedia>(request.op).path.text;
  const fs::path path(text);
  OpPhases phases(request.id, "importMedia", app, phases_of("importMedia"));
  // The check comes before the admission, so an unsupported file takes no read turn.
  auto supported = phases.prepare(
      [&](Dispatcher& dispatcher) { return check_import_support(dispatcher, text); });
  if (!supported) return std::unexpected(std::move(supported.error()));
  if (auto admitted = phases.admit(path); !admitted) {
    return std::unexpected(std::move(admitted.error()));
  }
  commands::ShellEventSink sink(app, shell::shared_state<shell::FrameChannelState>(app));
  // The opening 0 goes out as it is; the throttle, starting from 0, passes
  // the hash's own first 0 no more.
  sink.emit(events::ImportProgress{0.0f});
  auto prepared = probe_import_media(path, emit_import_progress(phases.event_context()));
  (void)phases.take_ticket();  // the turn ends with the read
  // Looked at only after the ticket is taken above, so a failed probe gives up its turn as well.
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  auto imported = phases.commit([&](Dispatcher& dispatcher) {
    return commit_media_import(dispatcher, path, *prepared, sink);
  });
  if (!imported) return std::unexpected(std::move(imported.error()));
  // Comes after the commit because the anchor is for a project that already has its media, and
  // because it locks the dispatcher itself. It returns nothing, so the reply is the same whether
  // or not the project was renamed.
  anchor_import(app, path);
  start_index_warmup(app, path);
  return Reply(std::move(*imported));
}

// Returns true only when the file was deleted. Each refusal and each failed step answers false and
// leaves the recents alone.
bool discard_placeholder_project(const host::AppHandle& app, const fs::path& path) {
  // Held across the checks and the delete, so that no open of this file can
  // commit in between.
  const bool deleted = [&] {
    auto held = observe::lock_dispatcher_quiet(shell::dispatcher_mutex(app),
                                               "discardUntitledProject#currentPath");
    const std::optional<fs::path> current = current_project_path(*held);
    auto library = app_state::resolve_library_dir(app_stores(app));
    if (!library) {
      log_failure("[shell import_anchor] failed to resolve library dir: ", library.error());
      return false;
    }
    if (!is_placeholder_in_library(path, *library)) return false;
    // Compared as files and not as text, so another spelling of the open project's path is refused
    // too. With no project open there is nothing to protect.
    if (current && same_file_path(path, *current)) return false;
    // The name alone is not enough to delete: a placeholder that already holds content is kept.
    if (!table_is_empty(path)) return false;
    std::error_code error;
    if (!fs::remove(path, error)) {
      log_placeholder_removal(path, error ? error.message() : "no such file");
      return false;
    }
    remove_sidecars(path.string());
    return true;
  }();
  if (!deleted) return false;
  // Done after the lock is released. The file is already gone, so a failure here is logged and the
  // answer stays true.
  if (auto forgotten = app_state::forget_recent_project(app_stores(app), path.string());
      !forgotten) {
    log_failure("[shell app_state] failed to forget discarded placeholder: ", forgotten.error());
  }
  return true;
}

// The discard waits for the dispatcher lock and works on files, so it runs on the task pool and
// does not hold up the main thread. Its handler reads argument 0, which must stay the path
// declared here.
std::vector<commands::ShellCommand> lifecycle_commands() {
  return {
      {"discard_untitled_project",
       {commands::arg<std::string>("path")},
       commands::RunMode::TaskPool,
       &discard_untitled_project},
      {"take_welcome_seed_path", {}, commands::RunMode::MainThread, &take_welcome_seed_path},
  };
}

LifecycleSeams& lifecycle_seams() {
  // One object serves the whole process, so a hook set by a test stays in force until it is
  // cleared.
  static LifecycleSeams seams;
  return seams;
}

}  // namespace vc::road
