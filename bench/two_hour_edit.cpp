/*
 * Builds a fixed edit and the transcript it belongs to, as input for benchmarks. Both are laid out
 * from the same clip and word counts on one 44.1 kHz sample grid, and the edit's corrections,
 * labels and chapters refer to words by the ids the transcript gives them, k + 1. A change to the
 * ids or the grid must therefore be made in both functions.
 */
#include "bench/two_hour_edit.h"

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <utility>

namespace vc {
namespace {

constexpr int64_t kTicksPerClip = 6 * 44100;  // a clip of 5 s every 6 s at 44.1 kHz

Rational at(int64_t sample) {
  return rational_reduce(sample, 44100);
}

}  // namespace

EditState two_hour_edit_state(bool reordered) {
  Timeline timeline;
  for (int64_t i = 0; i < kTwoHourClips; ++i) {
    ClipRecord clip;
    clip.id = i + 1;
    clip.source_in = at(i * kTicksPerClip);
    clip.source_out = at(i * kTicksPerClip + 5 * 44100);
    clip.struck = i % 4 == 2;
    timeline.clips.push_back(clip);
  }
  // Shuffled after ids and source ranges are set, so each clip keeps its own and only the timeline
  // order changes. The fixed seed repeats the same order on every run.
  if (reordered) std::shuffle(timeline.clips.begin(), timeline.clips.end(), std::mt19937(3));
  EditState state;
  state.timeline = Shadow{std::move(timeline), kTwoHourClips + 1, 1};
  for (int64_t k = 0; k < kTwoHourWords; k += 50) state.corrections[k + 1] = "Straße,";
  for (int64_t k = 0; k < 200; ++k) {
    // Labels run over words 1 to 7, 101 to 107 and so on; the last ends at word 19,907, so the
    // transcript must be at least that long.
    state.labels[k] = Label{k * 100 + 1, k * 100 + 7, "label", std::nullopt};
    state.chapters[k] = Chapter{k * 100 + 3, "chapter"};
  }
  return state;
}

SourceTranscript two_hour_transcript() {
  const std::array<std::string, 8> texts = {"Um,",  "we",   "you", "know",
                                            "ΟΔΟΣ", "like", "it.", "uh"};
  SourceTranscript source;
  source.duration = at(kTwoHourClips * kTicksPerClip);
  const int64_t step = kTwoHourClips * kTicksPerClip / kTwoHourWords;
  for (int64_t k = 0; k < kTwoHourWords; ++k) {
    // A word fills four fifths of its step and the rest is a pause: with a step of 1,000 samples,
    // 800 and 200.
    source.words.push_back({k + 1, k, texts[static_cast<std::size_t>(k % 8)], at(k * step),
                            at(k * step + step * 4 / 5)});
    source.word_speakers[k + 1] = k / 1000;
  }
  return source;
}

}  // namespace vc
