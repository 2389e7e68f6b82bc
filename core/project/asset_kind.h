// The kind of a connected asset ("kind" of importConnectedAsset): a still
// image or a video, read as a choice.
#pragma once

#include <cstdint>

#include "core/json/choice.h"

namespace vc {

enum class AssetKind : uint8_t { Image, Video };

constexpr auto json_choice(ChoiceTag<AssetKind>) {
  return choice<AssetKind>("image", "video");
}

}  // namespace vc
