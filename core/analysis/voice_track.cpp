#include "core/analysis/voice_track.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <string>

#include "core/edit/text_keys.h"

namespace vc {

namespace {

constexpr size_t kMinSamples = 1280;   // 80 ms at 16 kHz
constexpr size_t kFrameSamples = 320;  // 20 ms
constexpr double kTitleBonus = 0.05;
constexpr double kMinVoice = 0.05;

// Looked for in this order: a title holding words of both lists is a voice.
constexpr std::array<std::string_view, 5> kVoiceKeywords = {"mic", "voice", "comment", "vocal",
                                                            "aux"};
constexpr std::array<std::string_view, 5> kOtherSoundKeywords = {"game", "desktop", "music", "mix",
                                                                 "alert"};

bool holds_any(std::string_view text, std::span<const std::string_view> keywords) {
  return std::ranges::any_of(keywords, [&](std::string_view k) { return text.contains(k); });
}

}  // namespace

double voice_likeness(std::span<const float> samples) {
  if (samples.size() < kMinSamples) return 0;
  std::vector<float> levels;
  levels.reserve(samples.size() / kFrameSamples + 1);
  for (size_t first = 0; first < samples.size(); first += kFrameSamples) {
    const auto frame = samples.subspan(first, std::min(kFrameSamples, samples.size() - first));
    float sum = 0;
    for (const float x : frame) sum += x * x;
    levels.push_back(std::sqrt(sum / static_cast<float>(frame.size())));
  }
  const size_t frames = levels.size();
  std::vector<float> sorted = levels;
  const auto nth = sorted.begin() + static_cast<std::ptrdiff_t>(frames / 10);
  std::nth_element(sorted.begin(), nth, sorted.end());
  const float floor = std::max(*nth, 1e-5f);
  const auto active = std::ranges::count_if(levels, [&](float l) { return l > 4 * floor; });
  const auto quiet = std::ranges::count_if(levels, [&](float l) { return l < 2 * floor; });
  const double n = static_cast<double>(frames);
  return std::min(4 * (static_cast<double>(quiet) / n) * (static_cast<double>(active) / n), 1.0);
}

double title_keyword_bonus(std::optional<std::string_view> title) {
  if (!title) return 0;
  const std::string lower = lowercase_text(*title);
  if (holds_any(lower, kVoiceKeywords)) return kTitleBonus;
  if (holds_any(lower, kOtherSoundKeywords)) return -kTitleBonus;
  return 0;
}

std::optional<uint32_t> pick_voice_track(std::span<const StreamScore> scores,
                                         std::span<const double> voices) {
  struct Pair {
    StreamScore score;
    double voice;
  };
  std::vector<Pair> pairs;
  for (size_t i = 0; i < std::min(scores.size(), voices.size()); ++i) {
    pairs.push_back({scores[i], voices[i]});
  }
  if (pairs.size() < 2) return std::nullopt;
  std::ranges::stable_sort(pairs, [](const Pair& a, const Pair& b) {
    return std::strong_order(a.score.score, b.score.score) > 0;
  });
  const Pair& top = pairs[0];
  const double second = pairs[1].score.score;
  if (top.voice >= kMinVoice && top.score.score >= 1.5 * second &&
      top.score.score - second >= kMinVoice) {
    return top.score.stream_index;
  }
  return std::nullopt;
}

}  // namespace vc
