// The connected-video overlays that a scrub frame shows at one time.
#pragma once

#include <vector>

namespace vc {

// Copies of the items whose span [start, end) holds t, in order: an item is
// active at its start and no longer at its end.
template <class Item, class Time>
std::vector<Item> active_overlay_items(const std::vector<Item>& items, const Time& t) {
  std::vector<Item> active;
  for (const Item& item : items) {
    if (item.start <= t && t < item.end) active.push_back(item);
  }
  return active;
}

}  // namespace vc
