// The commands of the host probe, the program the host's tests drive in
// WebKit and through the fake host alike:
//   echo {value}          resolves with the value
//   echo_json {text}      resolves with the text as ready JSON
//   fail {message}        rejects with the message
//   burst {event, count}  emits count events {"n": i, "text": ...} in order from
//                         a pool thread, then resolves with null
#pragma once

#include <string_view>

#include "shell/host/app.h"
#include "shell/host/commands.h"
#include "shell/host/pools.h"

namespace vc::host {

// The text each burst event carries: quotes, U+2028 and a NUL.
using std::string_view_literals::operator""sv;
inline constexpr std::string_view kBurstText = "say \"hi\"\u2028\\ and \u0000"sv;

CommandTable probe_commands(const AppHandle& app, WorkerPool& pool);

}  // namespace vc::host
