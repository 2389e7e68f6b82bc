// What the preview draws over the video of one play or one preview request:
// the framing window, the captions to burn in with the session's shared
// style, the connected overlays, and where the captions go clear of faces.
// The dispatcher builds it from the open session.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/analysis/face_framing.h"
#include "core/captions/ass_layout.h"
#include "core/captions/caption_timing.h"
#include "core/edit/render_plan.h"
#include "core/playback/overlay_set.h"
#include "core/project/caption_style.h"

namespace vc {

// The project frames a crop of the source: the output size, and where the
// window sits across a wider source (0 left, 1 right).
struct CropFraming {
  uint32_t width = 0;
  uint32_t height = 0;
  double position = 0.5;
};

// The placement the face cache holds for the programme's faces under a
// style; none while it holds no detection.
using FacePlacementQuery = std::function<std::optional<CaptionPlacement>(
    const RenderPlan& programme, const CaptionStyle& style)>;
// The placement found by detecting the faces (slow), which the cache then holds.
using FacePlacementDetect =
    std::function<CaptionPlacement(const RenderPlan& programme, const CaptionStyle& style)>;

struct FaceCache {
  FacePlacementQuery placement;  // never detects
  FacePlacementDetect detect;    // for the standby frame, which may wait for it
};

// The face cache of the request's scan.
FaceCache face_cache_placement(FramingRequest request);

struct PreviewOverlayPlan {
  std::optional<CropFraming> crop;  // none: the full frame
  std::vector<TimedCaption> captions;
  // The session's, so a style change reaches a running play; none reads as
  // the default style.
  std::shared_ptr<CaptionStyleCell> caption_style;
  OverlayItems items;
  // Off for the preview: cards read ahead on their own threads.
  bool video_cards_synchronous = false;
  std::optional<FaceCache> face_cache;
  bool burn_in_armed = false;
  CaptionPlacement default_placement = CaptionPlacement::Bottom;
};

}  // namespace vc
