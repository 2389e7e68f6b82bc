// The program's two windows. Both load the front-end's index.html with their
// label in the query (?window=main), from which the page knows what to show;
// both are titled "Vellumcast" and take file drops. Until the front-end
// shows "main" (set_complete), only the splash screen is on screen.
//   label          size                       at start
//   "main"         1152x720, at least 960x600  hidden; resizable, decorated
//   "splashscreen" 480x360                    visible; fixed, undecorated, on top
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/host/app.h"

namespace vc::shell {

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kSplashscreenWindow = "splashscreen";

// "vc://app/index.html?window=<label>"
std::string window_url(std::string_view label);

// "main" first: the view a WebDriver session starts in.
std::vector<host::WindowDefinition> app_windows();

}  // namespace vc::shell
