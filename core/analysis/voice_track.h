// How likely each audio stream of a source carries the voice.
#pragma once

#include <cstdint>

#include "core/json/codec.h"
#include "core/json/record.h"

namespace vc {

struct StreamScore {
  uint32_t stream_index = 0;
  double score = 0;  // null on the wire when not finite
  bool operator==(const StreamScore&) const = default;
};

constexpr auto json_record(RecordTag<StreamScore>) {
  return record<StreamScore>("StreamScore", field("stream_index", &StreamScore::stream_index),
                             field("score", &StreamScore::score));
}

}  // namespace vc
