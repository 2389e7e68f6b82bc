// The project lifecycle on the shell's road: creating, opening and saving
// projects, importing media, and the untitled placeholders of the library
// folder.
//
//   newProject          create the file (no lock)   | "newProject#commit" install
//   newUntitledProject  name "Untitled[ N]" in the library, then as newProject
//   openProject         open and migrate (no lock)  | "openProject#commit" install
//                       | "openProject#warmIndex" start the primary source's index
//   saveAs              "saveAs#prepare" | copy (no lock) | "saveAs#commit" switch
//   importMedia         "importMedia#prepare" check | read turn, probe and hash
//                       | "importMedia#commit" | the anchor | the index warm-up
//
// The anchor gives a placeholder that just received its media the media's
// name: it saves the project as "<media stem>.vellumcast" in the library and
// removes the placeholder. Its failures are logged; the import stays done.
//
// Every commit that installs a file checks, under its lock, that the file is
// still there: a placeholder discarded while it was being opened must not
// become the open project, or its edits would go to a deleted file.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ipc/dispatcher.h"
#include "core/ipc/reply.h"
#include "core/ipc/request.h"
#include "shell/commands/command_table.h"
#include "shell/host/app.h"

namespace vc::road {

// base.vellumcast, else "base N.vellumcast" for the first N from 2 that is
// free; an entry whose metadata cannot be read counts as free.
std::filesystem::path next_free_project_path(const std::filesystem::path& folder,
                                             std::string_view base);

// "Untitled", or "Untitled " followed by one or more ASCII digits.
bool is_placeholder_stem(std::string_view stem);

// A placeholder stem, directly in the library folder.
bool is_placeholder_in_library(const std::filesystem::path& path,
                               const std::filesystem::path& library);

// The canonical paths when both canonicalise, else the paths component by
// component.
bool same_file_path(const std::filesystem::path& a, const std::filesystem::path& b);

// The path goes first in the recents, and the main thread refreshes Open
// Recent and the project menu entries; failures are logged.
void note_project_opened(const host::AppHandle& app, std::string_view path);

// Builds the media's index into the process-wide cache; a failure is logged.
void warm_index_task(const std::filesystem::path& media);

// The commit of newProject and openProject: installs the loaded project
// when its file is still there, else project_not_found.
[[nodiscard]] std::expected<Reply, IpcError> install_if_present(Dispatcher& dispatcher,
                                                                const std::filesystem::path& path,
                                                                LoadedProject loaded);

ReplyOutcome new_project_request(IpcRequest& request, const host::AppHandle& app);
ReplyOutcome new_untitled_project_request(IpcRequest& request, const host::AppHandle& app);
ReplyOutcome open_project_request(IpcRequest& request, const host::AppHandle& app);
ReplyOutcome save_as_request(IpcRequest& request, const host::AppHandle& app);
ReplyOutcome import_media_request(IpcRequest& request, const host::AppHandle& app);

// Deletes the placeholder with its -wal and -shm when it is in the library,
// not the open project, and blank; whether it did.
bool discard_placeholder_project(const host::AppHandle& app, const std::filesystem::path& path);

// discard_untitled_project and take_welcome_seed_path.
std::vector<commands::ShellCommand> lifecycle_commands();

// The points where tests step in; empty in the program.
struct LifecycleSeams {
  // Between openProject's file work and its commit.
  std::function<void()> before_open_commit;
  // The anchor's steps 6 to 9: an error text makes the step fail with it.
  std::function<std::optional<std::string>(int step)> anchor_failure;
};
LifecycleSeams& lifecycle_seams();

}  // namespace vc::road
