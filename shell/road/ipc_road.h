// The one road of every engine request: the page invokes `ipc` with
// {"request": {"id", "op", fields}}, and the shell
//   1. decodes it (a request that does not decode rejects the invoke, and
//      nothing below happens),
//   2. records the operation as in flight (begin_op),
//   3. on the blocking pool routes it (route_request) and then nudges the
//      preview pump, unless it is getPlaybackClock, whatever its result,
//   4. turns an exception there into the storage error
//      "ipc dispatch task failed: <what>", filed as an internal error,
//   5. ends the operation and resolves with the reply envelope's JSON.
#pragma once

#include <string_view>
#include <vector>

#include "core/ipc/reply.h"
#include "core/ipc/request.h"
#include "shell/commands/command_table.h"
#include "shell/host/app.h"

namespace vc::road {

inline constexpr std::string_view kPlaybackClockOp = "getPlaybackClock";

// Routes one request by the shell's routing rows: a project switch cancels
// every running scan first, cancelScan is answered by the scan registry, and
// every other operation goes to the dispatcher under its own name, with the
// shell's event sink. A closed project takes its entries off the menu.
[[nodiscard]] ReplyOutcome route_request(IpcRequest request, const host::AppHandle& app);

// route_request, then the pump nudge.
[[nodiscard]] ReplyOutcome run_ipc_request(IpcRequest request, const host::AppHandle& app);

// Unless the operation is getPlaybackClock, and once the pump worker is
// registered: its generation grows by one, then one nudge job goes out.
void nudge_pump_after(std::string_view op_name, const host::AppHandle& app);

// The ipc command, and cancel_transcription.
std::vector<commands::ShellCommand> ipc_commands();

}  // namespace vc::road
