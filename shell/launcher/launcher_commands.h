// The launcher's commands and the thumbnails: launcher_list (the project
// cards at once, their peeks afterwards as launcherPeek events),
// launcher_frames (the cards' still frames) and thumbnails (pictures of a
// source of the open project). Each keeps a process-wide request number that
// only grows; work of a lower number than the newest is skipped. They reject
// with an IpcError as JSON, never with a plain text, once their arguments
// have read.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/ipc/ipc_error.h"
#include "core/json/record.h"
#include "core/project/launcher_peek.h"
#include "shell/commands/command_table.h"
#include "shell/host/app.h"

namespace vc::launcher {

inline constexpr std::string_view kThumbnailsHolder = "thumbnails#prepare";
inline constexpr std::string_view kLauncherCacheFolder = "launcher";

// The reply of launcher_list.
struct LauncherList {
  uint64_t request_id = 0;
  std::string library_dir;
  std::vector<LauncherEntry> entries;
};

template <class = void>
constexpr auto json_record(RecordTag<LauncherList>) {
  return record<LauncherList>("LauncherList", field("request_id", &LauncherList::request_id),
                              field("library_dir", &LauncherList::library_dir),
                              field("entries", &LauncherList::entries));
}

// The highest reqSeq of launcher_frames and of thumbnails seen in this process.
[[nodiscard]] const std::shared_ptr<std::atomic<uint64_t>>& latest_launcher_frames_seq();
[[nodiscard]] const std::shared_ptr<std::atomic<uint64_t>>& latest_thumbnails_seq();

// The application's cache folder (XDG, under the application's id), or why
// there is none.
[[nodiscard]] std::expected<std::filesystem::path, std::string> app_cache_dir(
    const host::AppHandle& app);

// The source's media path, looked up under the dispatcher mutex held as
// "thumbnails#prepare" and released before returning.
[[nodiscard]] std::expected<std::filesystem::path, IpcError> thumbnail_source_path(
    const host::AppHandle& app, int64_t source_id);

// launcher_list, launcher_frames and thumbnails.
std::vector<commands::ShellCommand> launcher_commands();

}  // namespace vc::launcher
