// Where connected clips fall on the output timeline.
#include "core/edit/connected_placement.h"

#include <algorithm>
#include <unordered_map>

#include "core/time/tick_grid.h"

namespace vc {

namespace {

// Where a playing clip begins in output time, and the source time it begins at.
struct HostPlace {
  Rational output_start;
  Rational source_in;
};

// The first playing clip with each id; `spans` holds one span per playing clip.
std::unordered_map<ClipId, HostPlace> host_places(const std::vector<ClipRecord>& clips,
                                                  const std::vector<ClipOutputSpan>& spans) {
  std::unordered_map<ClipId, HostPlace> places;
  std::size_t k = 0;
  for (const ClipRecord& clip : clips) {
    // Struck clips have no span, so k must not advance for them; otherwise later clips would be
    // paired with the wrong output start.
    if (clip.struck) continue;
    // try_emplace keeps the first entry for a repeated id, but k still advances because the repeat
    // has its own span.
    places.try_emplace(clip.id, HostPlace{spans[k].start, clip.source_in});
    ++k;
  }
  return places;
}

[[nodiscard]] std::expected<ConnectedPlacement, RationalError> place_one(
    const ConnectedClip& connected, const std::unordered_map<ClipId, HostPlace>& hosts,
    const Rational& programme_end) {
  ConnectedPlacement placement{connected.id, connected.lane, false, std::nullopt};
  auto host = hosts.find(connected.clip);
  // A connected clip whose host is struck or absent is not an error: it is returned with
  // host_placed false and no span.
  if (host == hosts.end()) return placement;
  placement.host_placed = true;
  // With a host starting at output 10 from source 4, a clip at 6 lasting 3 has offset 2 and covers
  // 12 to 15.
  auto offset = rational_saturating_sub(connected.at, host->second.source_in);
  if (!offset) return std::unexpected(offset.error());
  auto start = rational_add(host->second.output_start, *offset);
  if (!start) return std::unexpected(start.error());
  auto end = rational_add(*start, connected.duration);
  if (!end) return std::unexpected(end.error());
  const Rational cut_end = std::min(*end, programme_end);
  // If the programme ends at 14, that span is cut to 12 to 14. A start at or past the end leaves
  // no span, though host_placed stays true.
  if (*start < cut_end) placement.span = TimeRange{*start, cut_end};
  return placement;
}

}  // namespace

// Returns one placement per connected clip, in timeline order; the first arithmetic error discards
// them all.
std::expected<std::vector<ConnectedPlacement>, RationalError> place_connected_clips(
    const Timeline& timeline) {
  auto spans = clip_output_spans(timeline);
  if (!spans) return std::unexpected(spans.error());
  const Rational programme_end = spans->empty() ? Rational{0, 1} : spans->back().end;
  const auto hosts = host_places(timeline.clips, *spans);
  std::vector<ConnectedPlacement> placements;
  placements.reserve(timeline.connected.size());
  for (const ConnectedClip& connected : timeline.connected) {
    auto placement = place_one(connected, hosts, programme_end);
    if (!placement) return std::unexpected(placement.error());
    placements.push_back(*placement);
  }
  return placements;
}

}  // namespace vc
