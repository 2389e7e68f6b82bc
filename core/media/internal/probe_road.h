// Which way open_input_with_probe_limits went, for tests.
#pragma once

#include "core/media/media_open.h"

namespace vc {

enum class ProbeRoad : uint8_t {
  FullProbeSwitch,  // VELLUMCAST_FFMPEG_FULL_PROBE is on: the plain open
  NotMatroska,      // unreadable, shorter than 4 bytes or no EBML header: the plain open
  ShortProbe,       // opened with the short probe
  FellBack,         // the short probe failed or left a stream incomplete: the plain open
};

struct LimitedOpen {
  std::expected<MediaInput, FfmpegError> input;
  ProbeRoad road;
};

LimitedOpen open_input_with_probe_limits_traced(const std::filesystem::path& path, bool full_probe);

}  // namespace vc
