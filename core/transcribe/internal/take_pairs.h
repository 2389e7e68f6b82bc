// How detect_takes walks the pairs of windows, for tests and benchmarks that
// hold the quick walk against the plain one.
#pragma once

#include <expected>
#include <vector>

#include "core/transcribe/retake.h"

namespace vc {

// Word starts rise through the transcript, so once a later window lies beyond
// the gap every window after it does too: the quick walk stops there. The
// plain walk tests every pair.
enum class PairScan { StopAtMaxGap, AllPairs };

[[nodiscard]] std::expected<std::vector<TakeGroup>, RationalError> detect_takes_scanning(
    const SourceTranscript& source, const EditState& state, const TakeDetectOptions& options,
    PairScan scan);

}  // namespace vc
