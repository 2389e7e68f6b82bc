// vc-observe's calls over the hang watchdog and the main window's
// close-to-launcher handshake, on the fake host.
#pragma once

#include <optional>
#include <string_view>

#include "app_state_calls.h"
#include "core/json/node.h"

namespace vc::observe_tool {

// None when no call has the name.
std::optional<TextResult> run_window_call(std::string_view name, const Value& args);

// The usage lines of these calls.
std::string_view window_calls_usage();

}  // namespace vc::observe_tool
