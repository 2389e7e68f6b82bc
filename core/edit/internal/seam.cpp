#include "core/edit/internal/seam.h"

#include <algorithm>

namespace vc {

namespace {

// The positive overlap of two ranges, or none; an overlap whose reduced form does
// not fit is none as well, so such an edit point is passed over.
std::optional<Rational> positive_overlap(const TimeRange& a, const TimeRange& b) {
  const Rational lo = std::max(a.start, b.start);
  const Rational hi = std::min(a.end, b.end);
  if (!(lo < hi)) return std::nullopt;
  auto overlap = rational_checked_sub(hi, lo);
  if (!overlap || !*overlap) return std::nullopt;
  return **overlap;
}

}  // namespace

std::optional<FoundSeam> find_seam(const std::vector<ClipRecord>& clips, const TimeRange& seam) {
  std::optional<FoundSeam> best;
  Rational best_overlap{0, 1};
  const ClipRecord* outgoing = nullptr;
  for (const ClipRecord& incoming : clips) {
    if (incoming.struck) continue;
    if (outgoing != nullptr && outgoing->source_out <= incoming.source_in) {
      const TimeRange gap{outgoing->source_out, incoming.source_in};
      const auto overlap = positive_overlap(gap, seam);
      if (overlap && *overlap > best_overlap) {
        best = FoundSeam{outgoing->id, gap};
        best_overlap = *overlap;
      }
    }
    outgoing = &incoming;
  }
  return best;
}

}  // namespace vc
