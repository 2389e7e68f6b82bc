// Framing a picture for the canvas: the faces found in it, why an automatic
// zoom may not apply, and the safe area a short-video platform leaves clear.
#pragma once

#include <cstdint>

#include "core/json/choice.h"
#include "core/json/codec.h"
#include "core/json/record.h"

namespace vc {

enum class ZoomReason : uint8_t { NoFace, MultipleFaces, NoRoom, TooMuchZoom };

constexpr auto json_choice(ChoiceTag<ZoomReason>) {
  return choice<ZoomReason>("noFace", "multipleFaces", "noRoom", "tooMuchZoom");
}

// One detected face as replied: its box and the detector's score, each null
// on the wire when not finite.
struct FaceBox {
  float cx = 0;
  float cy = 0;
  float w = 0;
  float h = 0;
  float score = 0;
  bool operator==(const FaceBox&) const = default;
};

template <class = void>
constexpr auto json_record(RecordTag<FaceBox>) {
  return record<FaceBox>("FaceBox", field("cx", &FaceBox::cx), field("cy", &FaceBox::cy),
                         field("w", &FaceBox::w), field("h", &FaceBox::h),
                         field("score", &FaceBox::score));
}

// Insets from the canvas edges, in pixels.
struct SafeAreaRect {
  uint32_t top = 0;
  uint32_t bottom = 0;
  uint32_t left = 0;
  uint32_t right = 0;
  bool operator==(const SafeAreaRect&) const = default;
};

template <class = void>
constexpr auto json_record(RecordTag<SafeAreaRect>) {
  return record<SafeAreaRect>(
      "SafeAreaRect", field("top", &SafeAreaRect::top), field("bottom", &SafeAreaRect::bottom),
      field("left", &SafeAreaRect::left), field("right", &SafeAreaRect::right));
}

}  // namespace vc
