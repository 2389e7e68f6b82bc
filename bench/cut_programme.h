// For benchmarks: a 12-minute 48 kHz stereo WAV of a voice-like tone that
// comes and goes over faint noise, made once per process by the ffmpeg
// command, and the edit that cuts it 200 times down to a 10-minute programme.
#pragma once

#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "bench/source_project.h"

namespace vc {

inline constexpr int kProgrammeCuts = 200;
inline constexpr double kCutSourceSeconds = 720;
inline constexpr double kCutProgrammeSeconds = 600;

struct CutProgramme {
  testing::TempDir dir;
  std::filesystem::path media = dir / "talk.wav";

  CutProgramme() {
    testing::run_command(
        fmt::format("ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
                    "\"aevalsrc=0.3*sin(2*PI*(200+100*sin(t))*t)*lt(mod(t\\,3)\\,2)+0.01*random(0)|"
                    "0.2*sin(2*PI*330*t):s=48000:d={}\" -c:a pcm_s16le '{}'",
                    kCutSourceSeconds, media.string()));
  }
};

inline const CutProgramme& cut_programme() {
  static const CutProgramme media;
  return media;
}

// The 200 struck spans in milliseconds: 0.6 s each, one every 3.6 s from 1 s on.
inline std::vector<std::pair<int64_t, int64_t>> programme_cuts_ms() {
  const double gap = (kCutSourceSeconds - kCutProgrammeSeconds) / kProgrammeCuts;
  const double every = kCutSourceSeconds / kProgrammeCuts;
  std::vector<std::pair<int64_t, int64_t>> cuts;
  for (int c = 0; c < kProgrammeCuts; ++c) {
    cuts.emplace_back(static_cast<int64_t>((c * every + 1) * 1000),
                      static_cast<int64_t>((c * every + 1 + gap) * 1000));
  }
  return cuts;
}

// Strikes the cuts through the dispatcher, one request each.
inline void strike_spans(SourceProject& project) {
  for (const auto& [start, end] : programme_cuts_ms()) {
    const std::string request = fmt::format(
        R"({{"id":2,"op":"applyCommand","command":{{"kind":"ToggleStrike","range":{{"start":)"
        R"({{"num":{},"den":1000}},"end":{{"num":{},"den":1000}}}}}},"origin":"timeline"}})",
        start, end);
    (void)dispatch(project.dispatcher, decoded_request(request), project.sink);
  }
}

}  // namespace vc
