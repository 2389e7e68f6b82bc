/*
 * Turns a programme's overlay items into per-lane drawing state for one canvas, then draws that
 * state over frames. Preparation groups the items by lane, makes a card for each video and opens
 * one text renderer for each lane with text. For a frame, each lane's visible items are given
 * boxes and fetched as pictures of that size, and these are blended before the lane's text. The
 * NV12 and RGBA paths share this walk and differ only in their blend calls. Drawing works the
 * cards and renderers held in the set, so the set is passed as mutable.
 */
#include "core/playback/overlay_set.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <utility>

#include "core/captions/blend.h"
#include "core/captions/overlay_image.h"

namespace vc {
namespace {

// round(a / b) with halves up, for b > 0.
uint64_t rounded(uint64_t a, uint64_t b) {
  // Doubling both sides keeps the half in whole numbers: 109 / 2 becomes 220 / 4, which is 55.
  return (2 * a + b) / (2 * b);
}

OverlayLane& lane_of(std::map<uint32_t, OverlayLane>& lanes, uint32_t lane) {
  // Indexing creates the lane on first use, so a lane exists as soon as an item of any kind names
  // it.
  OverlayLane& found = lanes[lane];
  found.lane = lane;
  return found;
}

bool shows(int64_t start_ms, int64_t end_ms, int64_t time_ms) {
  return start_ms <= time_ms && time_ms < end_ms;
}

PremulImageHandle image_picture(const ImageOverlayItem& item, const OverlayBox& box) {
  const OverlayImageSource source{item.path, item.key.empty() ? item.path : item.key};
  return prepare_overlay_images(source, box.width, box.height);
}

PremulImageHandle video_picture(const OverlayRenderSet& set, VideoOverlay& video,
                                const OverlayBox& box, int64_t time_ms) {
  std::optional<TimedPicture> picture;
  // A picture handed in through the set's frames wins over the card. If that entry has no image
  // the item is skipped, and the card is not asked instead.
  if (const auto decoded = set.frames.find(video.id); decoded != set.frames.end()) {
    picture = decoded->second;
  } else {
    // The card works in file time, so an item starting at 500 ms asks for 1000 ms when the
    // programme is at 1500 ms.
    picture = video_card_frame_at(video.card, time_ms - video.item.start_ms);
  }
  if (!picture || !picture->image) return nullptr;
  return fit_overlay_image(std::move(picture->image), box.width, box.height);
}

template <class Blend>
void composite(OverlayRenderSet& set, int64_t time_ms, const Blend& blend) {
  for (OverlayLane& lane : set.lanes) {
    for (const PlacedOverlay& placed : place_overlay_items(set, lane, time_ms)) {
      blend.picture(placed);
    }
    // Text comes after the lane's pictures and before the next lane, so a higher lane covers the
    // text of a lower one.
    if (lane.text) blend.text(*lane.text);
  }
}

}  // namespace

OverlayBox overlay_box(const SafeArea& area, const ConnectedFrame& frame, uint32_t picture_width,
                       uint32_t picture_height) {
  // The frame's size is in ten-thousandths of the reference: 2000 of 652 is 130.4, so k is 130. k
  // is the longer side of the box and at least one pixel.
  const uint64_t k = std::max<uint64_t>(rounded(uint64_t{frame.size} * area.reference, 10000), 1);
  // A recorded side of zero counts as 1, which keeps the divisors below above zero and makes an
  // item of unknown size square.
  const uint64_t iw = std::max<uint32_t>(picture_width, 1);
  const uint64_t ih = std::max<uint32_t>(picture_height, 1);
  const auto side = [](uint64_t value) {
    return static_cast<uint32_t>(std::clamp<uint64_t>(value, 1, UINT32_MAX));
  };
  OverlayBox box;
  if (iw < ih) {
    box.width = side(rounded(k * iw, ih));
    box.height = side(k);
  } else {
    box.width = side(k);
    // With k = 400 a 1600 × 900 picture gets a 400 × 225 box. Very flat pictures still keep one
    // pixel of height.
    box.height = side(rounded(k * ih, iw));
  }
  // cx and cy place the centre, so half the box is taken off, rounded down for odd sides. The
  // result may be negative or past the canvas edge, hence the signed type.
  box.x = static_cast<int64_t>(rounded(uint64_t{frame.cx} * area.width, 10000)) + area.left -
          box.width / 2;
  box.y = static_cast<int64_t>(rounded(uint64_t{frame.cy} * area.height, 10000)) + area.top -
          box.height / 2;
  return box;
}

std::expected<std::optional<OverlayRenderSet>, std::string> prepare_overlay_renderers(
    uint32_t width, uint32_t height, const OverlayItems& items, bool synchronous_cards,
    AssOpener open) {
  if (items.empty()) return std::nullopt;
  OverlayRenderSet set{width, height, safe_area(width, height), {}, {}};
  std::map<uint32_t, OverlayLane> lanes;
  for (const ImageOverlayItem& item : items.images)
    lane_of(lanes, item.lane).images.push_back(item);
  for (size_t index = 0; index < items.videos.size(); ++index) {
    const VideoOverlayItem& item = items.videos[index];
    const OverlayBox box = overlay_box(set.area, item.frame, item.width, item.height);
    lane_of(lanes, item.lane)
        .videos.push_back(
            {item,
             new_video_card(box.width, box.height, item.path, item.duration, synchronous_cards),
             static_cast<int64_t>(index)});
  }
  std::map<uint32_t, std::vector<TextOverlayEvent>> texts;
  for (const TextOverlayEvent& event : items.texts) texts[event.lane].push_back(event);
  for (const auto& [lane, events] : texts) {
    // Checked only for lanes with text, so a set of images and videos alone is accepted on a
    // canvas with a zero side.
    if (width == 0 || height == 0) {
      return std::unexpected(fmt::format("degenerate output geometry {}x{}", width, height));
    }
    auto renderer = open(width, height, write_text_overlay_ass_script(width, height, events));
    // Returning here destroys the lanes gathered so far, and with them the renderers already
    // opened.
    if (!renderer) return std::unexpected(std::move(renderer.error()));
    lane_of(lanes, lane).text = std::move(*renderer);
  }
  // The map iterates by ascending key, which gives set.lanes the order that composite relies on
  // for stacking.
  for (auto& [number, lane] : lanes) set.lanes.push_back(std::move(lane));
  return set;
}

std::vector<PlacedOverlay> place_overlay_items(const OverlayRenderSet& set, OverlayLane& lane,
                                               int64_t time_ms) {
  std::vector<PlacedOverlay> placed;
  for (const ImageOverlayItem& item : lane.images) {
    if (!shows(item.start_ms, item.end_ms, time_ms)) continue;
    const OverlayBox box = overlay_box(set.area, item.frame, item.width, item.height);
    // A null picture drops only this item; the others in the lane are still placed.
    if (PremulImageHandle image = image_picture(item, box)) {
      placed.push_back({box.x, box.y, std::move(image)});
    }
  }
  for (VideoOverlay& video : lane.videos) {
    if (!shows(video.item.start_ms, video.item.end_ms, time_ms)) continue;
    const OverlayBox box =
        overlay_box(set.area, video.item.frame, video.item.width, video.item.height);
    if (PremulImageHandle image = video_picture(set, video, box, time_ms)) {
      placed.push_back({box.x, box.y, std::move(image)});
    }
  }
  return placed;
}

void composite_overlays_nv12(OverlayRenderSet& set, std::span<uint8_t> frame, uint32_t width,
                             uint32_t height, int64_t time_ms) {
  struct {
    std::span<uint8_t> frame;
    uint32_t width;
    uint32_t height;
    int64_t time_ms;
    void picture(const PlacedOverlay& placed) const {
      blend_premul_image_nv12(frame, width, height, *placed.image, placed.x, placed.y);
    }
    void text(AssRenderer& renderer) const {
      blend_ass_images_nv12(frame, width, height, renderer.render(time_ms));
    }
  } blend{frame, width, height, time_ms};
  composite(set, time_ms, blend);
}

void composite_overlays_rgba(OverlayRenderSet& set, std::span<uint8_t> frame, uint32_t frame_width,
                             uint32_t frame_height, uint32_t x, uint32_t y, int64_t time_ms) {
  struct {
    std::span<uint8_t> frame;
    uint32_t width;
    uint32_t height;
    // Boxes are relative to the canvas, so the region carries the canvas's offset and size within
    // the larger frame.
    BlendRegion region;
    int64_t time_ms;
    void picture(const PlacedOverlay& placed) const {
      blend_premul_image_rgba(frame, width, height, region, *placed.image, placed.x, placed.y);
    }
    void text(AssRenderer& renderer) const {
      blend_caption_images(renderer, frame, width, height, region.x, region.y, time_ms);
    }
  } blend{frame, frame_width, frame_height, {x, y, set.width, set.height}, time_ms};
  composite(set, time_ms, blend);
}

}  // namespace vc
