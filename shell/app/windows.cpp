/*
 * Describes the main and splash windows for the host, which creates them from these definitions.
 * Fields not set here keep the defaults of host::WindowDefinition.
 */
#include "shell/app/windows.h"

#include <fmt/format.h>

#include "shell/host/assets.h"

namespace vc::shell {

std::string window_url(std::string_view label) {
  return fmt::format("{}://app/index.html?window={}", host::kAssetScheme, label);
}

std::vector<host::WindowDefinition> app_windows() {
  host::WindowDefinition main;
  main.label = kMainWindow;
  main.title = host::kAppName;
  main.size = {1152, 720};
  main.min_size = host::WindowSize{960, 600};
  main.visible = false;
  main.file_drop = true;
  main.url = window_url(kMainWindow);

  // No minimum size is given: the window cannot be resized, so there is nothing to limit.
  host::WindowDefinition splash;
  splash.label = kSplashscreenWindow;
  splash.title = host::kAppName;
  splash.size = {480, 360};
  splash.resizable = false;
  splash.decorated = false;
  splash.always_on_top = true;
  splash.file_drop = true;
  splash.url = window_url(kSplashscreenWindow);
  return {main, splash};
}

}  // namespace vc::shell
