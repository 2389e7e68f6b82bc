/*
 * Checks the half-open span rule of active_overlay_items with a minimal item type, at the times
 * where spans meet and on an empty list.
 */
#include "core/playback/overlay_items.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace vc {
namespace {

struct Overlay {
  int64_t id = 0;
  int64_t start = 0;
  int64_t end = 0;
  bool operator==(const Overlay&) const = default;
};

TEST(OverlayItems, ActiveFromStartUntilBeforeEnd) {
  const std::vector<Overlay> items = {{1, 0, 100}, {2, 100, 200}, {3, 50, 150}};
  // At 100 the first item has just ended, the second just starts and the third is midway; list
  // order is kept.
  EXPECT_EQ(active_overlay_items(items, int64_t{100}), (std::vector<Overlay>{items[1], items[2]}));
  EXPECT_EQ(active_overlay_items(items, int64_t{0}), (std::vector<Overlay>{items[0]}));
  EXPECT_TRUE(active_overlay_items(items, int64_t{200}).empty());
  EXPECT_TRUE(active_overlay_items(std::vector<Overlay>{}, int64_t{0}).empty());
}

}  // namespace
}  // namespace vc
