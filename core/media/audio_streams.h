// The audio streams of a source, as a probe lists them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/codec.h"
#include "core/json/record.h"

namespace vc {

struct AudioStreamInfo {
  uint32_t stream_index = 0;  // in the media file
  std::string codec;
  uint16_t channels = 0;
  uint32_t sample_rate = 0;  // hertz
  std::optional<std::string> language;
  std::optional<std::string> title;
  bool operator==(const AudioStreamInfo&) const = default;
};

constexpr auto json_record(RecordTag<AudioStreamInfo>) {
  return record<AudioStreamInfo>(
      "AudioStream", field("stream_index", &AudioStreamInfo::stream_index),
      field("codec", &AudioStreamInfo::codec), field("channels", &AudioStreamInfo::channels),
      field("sample_rate", &AudioStreamInfo::sample_rate),
      field("language", &AudioStreamInfo::language), field("title", &AudioStreamInfo::title));
}

}  // namespace vc
