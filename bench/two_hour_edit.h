// A two-hour edit shared by the benchmarks of the word views and the
// transcript tools: 20,000 words of 0.48 s every 0.6 s, whose texts mix
// fillers, a two-word phrase and non-ASCII words, over 2,000 clips of 5 s with
// 1 s removed after each, every fourth clip struck, and a correction every 50
// words.
#pragma once

#include <cstdint>

#include "core/edit/edit_state.h"
#include "core/edit/transcript.h"

namespace vc {

inline constexpr int64_t kTwoHourClips = 2000;
inline constexpr int64_t kTwoHourWords = 20000;

SourceTranscript two_hour_transcript();

// Shuffled when `reordered`, so segments play out of source order.
EditState two_hour_edit_state(bool reordered);

}  // namespace vc
