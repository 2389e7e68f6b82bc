// For tests and benchmarks: a recording of speech turns by espeak-ng voices
// that differ in pitch and timbre, joined with pauses, with word spans laid
// over each turn and the true speaker of every word.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/project/transcript_store.h"
#include "core/transcribe/speech_testing.h"

namespace vc::testing {

struct Voice {
  const char* name;  // an espeak-ng voice and variant
  int pitch;
};

inline constexpr Voice kLowVoice{"en-us", 30};
inline constexpr Voice kHighVoice{"en-us+f3", 70};
inline constexpr Voice kBritishVoice{"en-gb+m3", 50};

inline constexpr const char* kTurnTexts[] = {
    "we started the project in the spring and it took longer than planned",
    "that sounds familiar, what held you up",
    "mostly the weather, and then the supplier went quiet for a month",
    "did you ever find another one",
    "in the end a small firm from the north sent everything in a week",
    "good, so the building opened on time after all",
    "almost, we were two days late but nobody minded much",
    "tell me about the people who use it now",
    "there are classes every morning and concerts at the weekend",
};

struct VoiceTurn {
  Voice voice;
  uint32_t speaker;  // the true speaker
};

struct VoiceRecording {
  std::vector<float> samples;  // 16 kHz mono
  std::vector<RecognizedWord> words;
  std::vector<uint32_t> truth;  // per word
};

inline constexpr double kTurnPauseSeconds = 0.5;
inline constexpr double kLaidWordSeconds = 0.4;

// Each turn speaks the next text; its spoken part (first to last sample above
// a small level) is covered by words of about kLaidWordSeconds.
inline VoiceRecording voice_recording(const TempDir& dir, std::span<const VoiceTurn> turns) {
  VoiceRecording recording;
  for (size_t t = 0; t < turns.size(); ++t) {
    const std::filesystem::path wav = dir / fmt::format("turn{}.wav", t);
    const CommandOutput run = run_command(
        fmt::format("espeak-ng -v {} -p {} -s 160 -w '{}' '{}' 2>&1", turns[t].voice.name,
                    turns[t].voice.pitch, wav.string(), kTurnTexts[t % std::size(kTurnTexts)]));
    if (run.status != 0) throw std::runtime_error("espeak-ng failed: " + run.out);
    const std::vector<float> turn = samples_16k_mono(wav);
    const auto loud = [](float s) { return std::abs(s) > 0.01f; };
    const auto first = std::find_if(turn.begin(), turn.end(), loud);
    const auto last = std::find_if(turn.rbegin(), turn.rend(), loud);
    if (first == turn.end()) throw std::runtime_error("espeak-ng said nothing");
    const int64_t offset = static_cast<int64_t>(recording.samples.size());
    const int64_t from = offset + (first - turn.begin());
    const int64_t to = offset + static_cast<int64_t>(turn.size()) - (last - turn.rbegin());
    const int64_t count = std::max<int64_t>(
        1, std::llround(static_cast<double>(to - from) / (kLaidWordSeconds * 16000)));
    for (int64_t w = 0; w < count; ++w) {
      const int64_t start = from + (to - from) * w / count;
      const int64_t end = from + (to - from) * (w + 1) / count - 160;
      recording.words.push_back(
          {"w", std::nullopt, rational_reduce(start, 16000), rational_reduce(end, 16000)});
      recording.truth.push_back(turns[t].speaker);
    }
    recording.samples.insert(recording.samples.end(), turn.begin(), turn.end());
    recording.samples.resize(recording.samples.size() +
                             static_cast<size_t>(kTurnPauseSeconds * 16000));
  }
  return recording;
}

// Turns alternating between the voices, each voice its own speaker.
inline std::vector<VoiceTurn> alternating_turns(std::span<const Voice> voices, size_t count) {
  std::vector<VoiceTurn> turns;
  for (size_t t = 0; t < count; ++t) {
    turns.push_back({voices[t % voices.size()], static_cast<uint32_t>(t % voices.size())});
  }
  return turns;
}

// The share of words whose speaker is the true one under the best renaming
// of the found speakers (a word without one counts as wrong).
inline double speaker_accuracy(std::span<const RecognizedWord> words,
                               std::span<const uint32_t> truth) {
  uint32_t labels = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    labels = std::max({labels, truth[i] + 1, words[i].speaker.value_or(0) + 1});
  }
  std::vector<uint32_t> renaming(labels);
  std::iota(renaming.begin(), renaming.end(), 0u);
  size_t best = 0;
  do {
    size_t right = 0;
    for (size_t i = 0; i < words.size(); ++i) {
      right += words[i].speaker && renaming[*words[i].speaker] == truth[i] ? 1 : 0;
    }
    best = std::max(best, right);
  } while (std::next_permutation(renaming.begin(), renaming.end()));
  return words.empty() ? 1.0 : static_cast<double>(best) / static_cast<double>(words.size());
}

inline size_t speaker_count_of(std::span<const RecognizedWord> words) {
  std::map<uint32_t, int> seen;
  for (const RecognizedWord& word : words) {
    if (word.speaker) seen[*word.speaker] = 1;
  }
  return seen.size();
}

}  // namespace vc::testing
