// The caption file an export writes: SubRip ("srt") or WebVTT ("vtt"), read
// as a choice from the "format" of exportCaptions.
#pragma once

#include <cstdint>

#include "core/json/choice.h"

namespace vc {

enum class CaptionFormat : uint8_t { Srt, Vtt };

constexpr auto json_choice(ChoiceTag<CaptionFormat>) {
  return choice<CaptionFormat>("srt", "vtt");
}

}  // namespace vc
