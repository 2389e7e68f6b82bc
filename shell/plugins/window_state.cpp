/*
 * Translates between the host's WindowPlacement and a flat JSON record held in a store under the
 * window's label. Closing a window sets its record and saves the store at once, so that a later
 * run can look it up. A lookup that finds nothing usable answers nullopt, never a partial
 * placement.
 */
#include "shell/plugins/window_state.h"

#include <fmt/format.h>

#include <cstdio>

#include "core/json/record.h"

namespace vc::host {

// The file's form of one window: {"x", "y", "width", "height", "maximized"}.
struct KeptPlacement {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool maximized = false;
};

template <class = void>
constexpr auto json_record(RecordTag<KeptPlacement>) {
  return record<KeptPlacement>("KeptPlacement", field("x", &KeptPlacement::x),
                               field("y", &KeptPlacement::y),
                               field("width", &KeptPlacement::width),
                               field("height", &KeptPlacement::height),
                               field("maximized", &KeptPlacement::maximized));
}

WindowStateKeeper::WindowStateKeeper(const std::filesystem::path& config_folder) {
  auto loaded = Store::load(config_folder, std::string(kWindowStateFile));
  if (loaded) {
    store_ = std::move(*loaded);
    return;
  }
  fmt::print(stderr, "[window-state] {}; window placements start afresh\n", loaded.error());
  // The new store has the same file name, so the next save replaces the file that failed to load.
  store_ = std::make_shared<Store>(config_folder, std::string(kWindowStateFile));
}

std::optional<WindowPlacement> WindowStateKeeper::placement_for(std::string_view label) {
  if (label == kSplashWindow) return std::nullopt;
  const std::optional<Value> kept = store_->get(label);
  if (!kept) return std::nullopt;
  auto placement = read_value<KeptPlacement>(*kept);
  // A record that does not convert, or has a side of 0 or less, counts as not kept. The position
  // is not checked: x = -1200 is valid on a monitor left of the main one.
  if (!placement || placement->width <= 0 || placement->height <= 0) return std::nullopt;
  return WindowPlacement{placement->x, placement->y, {placement->width, placement->height},
                         placement->maximized};
}

void WindowStateKeeper::window_closed(std::string_view label, const WindowPlacement& placement) {
  if (label == kSplashWindow) return;
  store_->set(label, to_value(KeptPlacement{placement.x, placement.y, placement.size.width,
                                            placement.size.height, placement.maximized}));
  // A failed save is only printed; store_ still holds the new placement in memory.
  if (auto saved = store_->save(); !saved) fmt::print(stderr, "[window-state] {}\n", saved.error());
}

}  // namespace vc::host
