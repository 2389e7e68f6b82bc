// A stable sort that first checks the order: lists read from storage or built
// in play order mostly come sorted, and the check is one pass where the sort
// is n log n.
#pragma once

#include <algorithm>
#include <ranges>
#include <utility>

namespace vc {

template <std::ranges::random_access_range Range, class Before>
void stable_sort_unless_sorted(Range&& range, Before before) {
  if (!std::ranges::is_sorted(range, before)) std::ranges::stable_sort(range, std::move(before));
}

}  // namespace vc
