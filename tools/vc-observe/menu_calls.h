// vc-observe's calls over the native menu and its state, on the fake host,
// with the preferences of the preference calls.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_state_calls.h"

namespace vc::observe_tool {

struct MenuCallOutput {
  TextResult result;
  std::vector<std::string> lines;  // printed after the result's line
};

// None when no call has the name.
std::optional<MenuCallOutput> run_menu_call(std::string_view name, const Value& args);

// The usage lines of these calls.
std::string_view menu_calls_usage();

}  // namespace vc::observe_tool
