/*
 * Gathers what the project list is made from and shapes the event for one peek. The library folder
 * is resolved before the recents are read, and the first failure ends the gathering as an io
 * error.
 */
#include "shell/launcher/launcher_inputs.h"

#include "core/edit/text_keys.h"
#include "shell/app_state/app_state.h"

namespace vc::launcher {

std::expected<LauncherInputs, IpcError> collect_launcher_inputs(host::Stores& stores,
                                                                Value request) {
  const auto io = [](std::string message) {
    return std::unexpected(IpcError{IpcErrorCode::Io, std::move(message)});
  };
  auto library = app_state::resolve_library_dir(stores);
  if (!library) return io(library.error());
  auto view = app_state::load_app_state_view(stores);
  if (!view) return io(view.error());
  std::vector<std::string> recents;
  for (const app_state::RecentProjectEntry& entry : view->recents) recents.push_back(entry.path);
  // The replacement affects just the text shown; discovery gets the folder's path as it is.
  return LauncherInputs{replace_ill_formed_utf8(library->native()),
                        list_project_files(*library, recents), std::move(request)};
}

events::LauncherPeek make_launcher_peek_event(uint64_t request_id, const std::string& path,
                                              const LauncherPeekResult& result) {
  // Starts with neither outcome set, and the branch below fills exactly one.
  events::LauncherPeek event{request_id, path, std::nullopt, std::nullopt};
  if (result) {
    event.peek = *result;
  } else {
    event.failure = result.error().kind;
  }
  return event;
}

}  // namespace vc::launcher
