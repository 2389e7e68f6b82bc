// The connected overlays drawn over programme frames, which the export and the
// preview share: the image, text and video items of a programme, the renderer
// set made for one canvas size, where the items go at a moment, and their
// drawing into NV12 and RGBA frames, lane by lane.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/captions/ass_renderer.h"
#include "core/captions/ass_script.h"
#include "core/captions/premul_image.h"
#include "core/captions/safe_area.h"
#include "core/edit/record_json.h"
#include "core/edit/timeline.h"
#include "core/json/record.h"
#include "core/json/values.h"
#include "core/media/video_card.h"
#include "core/time/rational.h"

namespace vc {

// A connected image clip over the programme span [start_ms, end_ms).
struct ImageOverlayItem {
  uint32_t lane = 0;
  int64_t start_ms = 0;
  int64_t end_ms = 0;
  ConnectedFrame frame{};
  std::string path;
  std::string key;     // names the picture in the image cache; the path when empty
  uint32_t width = 0;  // the picture's pixel size, as its asset records it
  uint32_t height = 0;
  bool operator==(const ImageOverlayItem&) const = default;
};

// A connected video clip over the programme span [start_ms, end_ms); the
// clip's picture t ms into the span is its file's at t.
struct VideoOverlayItem {
  uint32_t lane = 0;
  int64_t start_ms = 0;
  int64_t end_ms = 0;
  ConnectedFrame frame{};
  std::string path;
  Rational duration{};  // the file's
  uint32_t width = 0;   // the picture's pixel size, as its asset records it
  uint32_t height = 0;
  bool operator==(const VideoOverlayItem&) const = default;
};

// Text items are the text-overlay script's events.
struct OverlayItems {
  std::vector<ImageOverlayItem> images;
  std::vector<TextOverlayEvent> texts;
  std::vector<VideoOverlayItem> videos;
  bool empty() const { return images.empty() && texts.empty() && videos.empty(); }
  bool operator==(const OverlayItems&) const = default;
};

// JSON: an image {"lane", "start_ms", "end_ms", "frame", "path", "key" (may be
// left out), "width", "height"}; a video the same without "key" and with
// "duration" {"num","den"}; the items {"images", "texts", "videos"}, each list
// empty when left out.
template <class = void>
constexpr auto json_record(RecordTag<ImageOverlayItem>) {
  return record<ImageOverlayItem>(
      "ImageOverlayItem", field("lane", &ImageOverlayItem::lane),
      field("start_ms", &ImageOverlayItem::start_ms), field("end_ms", &ImageOverlayItem::end_ms),
      field("frame", &ImageOverlayItem::frame), field("path", &ImageOverlayItem::path),
      defaulted_field("key", &ImageOverlayItem::key, std::string{}, Absent::Omit),
      field("width", &ImageOverlayItem::width), field("height", &ImageOverlayItem::height));
}

template <class = void>
constexpr auto json_record(RecordTag<VideoOverlayItem>) {
  return record<VideoOverlayItem>(
      "VideoOverlayItem", field("lane", &VideoOverlayItem::lane),
      field("start_ms", &VideoOverlayItem::start_ms), field("end_ms", &VideoOverlayItem::end_ms),
      field("frame", &VideoOverlayItem::frame), field("path", &VideoOverlayItem::path),
      field("duration", &VideoOverlayItem::duration), field("width", &VideoOverlayItem::width),
      field("height", &VideoOverlayItem::height));
}

template <class = void>
constexpr auto json_record(RecordTag<OverlayItems>) {
  return record<OverlayItems>(
      "OverlayItems",
      defaulted_field("images", &OverlayItems::images, std::vector<ImageOverlayItem>{}),
      defaulted_field("texts", &OverlayItems::texts, std::vector<TextOverlayEvent>{}),
      defaulted_field("videos", &OverlayItems::videos, std::vector<VideoOverlayItem>{}));
}

struct VideoOverlay {
  VideoOverlayItem item;
  VideoCard card;          // decodes at the item's box size
  ConnectedClipId id = 0;  // the item's place in the items' video list
};

struct OverlayLane {
  uint32_t lane = 0;
  std::vector<ImageOverlayItem> images;
  std::vector<VideoOverlay> videos;
  std::optional<AssRenderer> text;  // every text clip of the lane, in one script
};

// What one canvas size needs to draw the items; it belongs to the thread that
// draws with it (libass objects, video cards).
struct OverlayRenderSet {
  uint32_t width = 0;
  uint32_t height = 0;
  SafeArea area;
  std::vector<OverlayLane> lanes;  // ascending lane numbers
  OverlayFrames frames;            // a scrub's decoded video pictures, by video id
};

// The renderers of the items for a width x height canvas, or none when there
// are no items. A text lane on a canvas with a zero side fails with
// "degenerate output geometry WxH", and a renderer that does not start fails
// the whole set with its text. `synchronous_cards` makes the video cards decode
// on the drawing thread instead of reading ahead on their own. `open` starts
// the libass renderers (tests hand in their own).
[[nodiscard]] std::expected<std::optional<OverlayRenderSet>, std::string> prepare_overlay_renderers(
    uint32_t width, uint32_t height, const OverlayItems& items, bool synchronous_cards,
    AssOpener open = open_ass_renderer);

// A picture of the box size and where its top-left corner goes on the canvas.
struct PlacedOverlay {
  int64_t x = 0;
  int64_t y = 0;
  PremulImageHandle image;
};

// An item's box on the canvas: its size scaled from the safe area's reference
// and its centre placed in the safe area, keeping the picture's aspect.
struct OverlayBox {
  int64_t x = 0;
  int64_t y = 0;
  uint32_t width = 1;
  uint32_t height = 1;
  bool operator==(const OverlayBox&) const = default;
};
OverlayBox overlay_box(const SafeArea& area, const ConnectedFrame& frame, uint32_t picture_width,
                       uint32_t picture_height);

// The lane's images, then its videos, shown at time_ms, in that order; an item
// whose picture cannot be had is left out.
std::vector<PlacedOverlay> place_overlay_items(const OverlayRenderSet& set, OverlayLane& lane,
                                               int64_t time_ms);

// Every lane from the lowest up: its placed pictures, then its text. The NV12
// frame is width x height with the canvas at its top-left; the RGBA frame is
// frame_width x frame_height with the canvas at (x, y).
void composite_overlays_nv12(OverlayRenderSet& set, std::span<uint8_t> frame, uint32_t width,
                             uint32_t height, int64_t time_ms);
void composite_overlays_rgba(OverlayRenderSet& set, std::span<uint8_t> frame, uint32_t frame_width,
                             uint32_t frame_height, uint32_t x, uint32_t y, int64_t time_ms);

}  // namespace vc
