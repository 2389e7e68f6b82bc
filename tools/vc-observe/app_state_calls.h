// vc-observe's calls over the shell's preferences, the library folder, the
// launcher inputs and the read gate, in the run's own home.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/node.h"

namespace vc::observe_tool {

// The call's result as JSON text, or why it was refused.
using TextResult = std::expected<std::string, std::string>;

// None when no call has the name.
std::optional<TextResult> run_app_state_call(std::string_view name, const Value& args);

// The usage lines of these calls.
std::string_view app_state_calls_usage();

// Lets every gate still waiting go.
void end_app_state_calls();

}  // namespace vc::observe_tool
