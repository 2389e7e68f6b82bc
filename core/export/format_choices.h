// What an export request asks for: the audio file format of exportAudio
// ("wav", "mp3") and the encoding preset of exportVideo ("longForm",
// "shortForm"), each read as a choice. The audio encoder takes the format as
// the request gives it.
#pragma once

#include <cstdint>

#include "core/json/choice.h"

namespace vc {

enum class AudioFormat : uint8_t { Wav, Mp3 };

enum class VideoForm : uint8_t { LongForm, ShortForm };

constexpr auto json_choice(ChoiceTag<AudioFormat>) {
  return choice<AudioFormat>("wav", "mp3");
}

constexpr auto json_choice(ChoiceTag<VideoForm>) {
  return choice<VideoForm>("longForm", "shortForm");
}

}  // namespace vc
