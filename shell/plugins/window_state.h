// Keeps each window's size, position and maximised state in the store file
// window-state.json (in the config folder), by window label: written when the
// window closes, given back when a window of that label is built again. The
// splash screen is never kept, and a window's visibility, decorations and full
// screen always come from its definition.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "shell/host/app.h"
#include "shell/plugins/store.h"

namespace vc::host {

inline constexpr std::string_view kWindowStateFile = "window-state.json";
inline constexpr std::string_view kSplashWindow = "splashscreen";

class WindowStateKeeper final : public WindowPlacementKeeper {
 public:
  // A file that cannot be read is reported, and its placements start afresh.
  explicit WindowStateKeeper(const std::filesystem::path& config_folder);

  std::optional<WindowPlacement> placement_for(std::string_view label) override;
  void window_closed(std::string_view label, const WindowPlacement& placement) override;

 private:
  std::shared_ptr<Store> store_;
};

}  // namespace vc::host
