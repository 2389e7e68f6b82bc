// The shell's side of the launcher list: what the list is made from (the
// library folder, the recent projects, the project files found), and the
// launcherPeek event of one peeked project.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "core/ipc/event.h"
#include "core/ipc/ipc_error.h"
#include "core/json/node.h"
#include "core/project/launcher_list.h"
#include "shell/plugins/store.h"

namespace vc::launcher {

struct LauncherInputs {
  std::string library;  // the folder as text, ill-formed UTF-8 shown as U+FFFD
  std::vector<LauncherEntry> projects;
  Value request;  // the caller's, passed through
};

// Fails with code io and the app state's text when the library folder cannot
// be resolved or the recents cannot be read. Every recent goes to discovery,
// whether its file is there or not.
[[nodiscard]] std::expected<LauncherInputs, IpcError> collect_launcher_inputs(host::Stores& stores,
                                                                              Value request);

// The summary of a peek, or only why it failed.
events::LauncherPeek make_launcher_peek_event(uint64_t request_id, const std::string& path,
                                              const LauncherPeekResult& result);

}  // namespace vc::launcher
