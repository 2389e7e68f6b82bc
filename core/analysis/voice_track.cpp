/*
 * Suggests which of a file's audio streams carries the voice. Each stream is decoded in excerpt
 * windows, scored by how clearly its loudness alternates between quiet and active, and nudged by
 * words in its title. The scores and the raw voice values then go side by side to the picker,
 * which names a stream only when it leads clearly. Streams that cannot be heard usually count as
 * zero, while some failures end the whole suggestion.
 */
#include "core/analysis/voice_track.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <limits>
#include <string>

#include "core/base/overloaded.h"
#include "core/edit/text_keys.h"
#include "core/media/audio_excerpt.h"
#include "core/media/audio_streams.h"
#include "core/media/index_cache.h"

namespace vc {

namespace {

constexpr size_t kMinSamples = 1280;   // 80 ms at 16 kHz
constexpr size_t kFrameSamples = 320;  // 20 ms
constexpr double kTitleBonus = 0.05;
// Serves twice in the picker: as the least voice likeness of the winner and as its least lead over
// the runner-up.
constexpr double kMinVoice = 0.05;

// Looked for in this order: a title holding words of both lists is a voice.
constexpr std::array<std::string_view, 5> kVoiceKeywords = {"mic", "voice", "comment", "vocal",
                                                            "aux"};
constexpr std::array<std::string_view, 5> kOtherSoundKeywords = {"game", "desktop", "music", "mix",
                                                                 "alert"};

// The __extension__ mark keeps pedantic builds from warning about the non-standard 128-bit type.
__extension__ typedef __int128 i128;

constexpr uint32_t kExcerptRate = 16000;

bool holds_any(std::string_view text, std::span<const std::string_view> keywords) {
  return std::ranges::any_of(keywords, [&](std::string_view k) { return text.contains(k); });
}

// Whether an excerpt that could not be read leaves the stream unheard rather
// than failing the suggestion.
bool unheard_stream(const AudioRangeError& error) {
  // An empty range or a stream that is not found ends the suggestion; the other causes cost just
  // this stream its score.
  return std::visit(Overloaded{
                        [](const NoAudioStream&) { return true; },
                        [](const AudioStreamError& e) {
                          return !std::holds_alternative<AudioStreamNotFound>(e.cause);
                        },
                        [](const FfmpegError&) { return true; },
                        [](const MediaIndexError&) { return true; },
                        [](const EmptyRange&) { return false; },
                    },
                    error.cause);
}

// The mean voice likeness of the stream's excerpt windows, 0 for a stream left
// unheard; the error of a failure that ends the suggestion.
std::expected<double, AudioRangeError> stream_voice(const std::filesystem::path& path,
                                                    const MediaIndex& index,
                                                    int64_t duration_micros,
                                                    uint32_t stream_index) {
  // Mono at 16 kHz is required here, because the sample counts used by voice_likeness stand for 80
  // ms and 20 ms at that rate.
  std::expected<std::vector<AudioSnippet>, AudioRangeError> excerpt = read_audio_excerpt(
      path, index, duration_micros, AudioDecodeSpec{stream_index, kExcerptRate, 1});
  if (!excerpt) {
    if (unheard_stream(excerpt.error())) return 0.0;
    return std::unexpected(excerpt.error());
  }
  // Without windows there is no mean, and the division below would be by zero.
  if (excerpt->empty()) return 0.0;
  double sum = 0;
  for (const AudioSnippet& window : *excerpt) sum += voice_likeness(window.samples);
  return sum / static_cast<double>(excerpt->size());
}

}  // namespace

// Speech alternates with pauses, so the result is four times the quiet share times the active
// share. Half quiet and half active gives 4 × 0.5 × 0.5 = 1, while a steady sound has no active
// frames and gives 0.
double voice_likeness(std::span<const float> samples) {
  if (samples.size() < kMinSamples) return 0;
  std::vector<float> levels;
  levels.reserve(samples.size() / kFrameSamples + 1);
  for (size_t first = 0; first < samples.size(); first += kFrameSamples) {
    // The last frame may be shorter than 20 ms; its level is still right because the sum is
    // divided by its own size.
    const auto frame = samples.subspan(first, std::min(kFrameSamples, samples.size() - first));
    float sum = 0;
    for (const float x : frame) sum += x * x;
    levels.push_back(std::sqrt(sum / static_cast<float>(frame.size())));
  }
  const size_t frames = levels.size();
  std::vector<float> sorted = levels;
  const auto nth = sorted.begin() + static_cast<std::ptrdiff_t>(frames / 10);
  std::nth_element(sorted.begin(), nth, sorted.end());
  // The background is the level a tenth of the way up the sorted frames. The lower limit matters
  // for digital silence: with a background of zero no frame could be below twice it, and the score
  // would be zero.
  const float floor = std::max(*nth, 1e-5f);
  // Frames from two to four times the background count as neither active nor quiet.
  const auto active = std::ranges::count_if(levels, [&](float l) { return l > 4 * floor; });
  const auto quiet = std::ranges::count_if(levels, [&](float l) { return l < 2 * floor; });
  const double n = static_cast<double>(frames);
  return std::min(4 * (static_cast<double>(quiet) / n) * (static_cast<double>(active) / n), 1.0);
}

double title_keyword_bonus(std::optional<std::string_view> title) {
  if (!title) return 0;
  // The keywords are lower case and matched as substrings, so "Microphone" counts as a voice title
  // through "mic".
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
  // Pairs by position and ignores the surplus of the longer list.
  for (size_t i = 0; i < std::min(scores.size(), voices.size()); ++i) {
    pairs.push_back({scores[i], voices[i]});
  }
  if (pairs.size() < 2) return std::nullopt;
  std::ranges::stable_sort(pairs, [](const Pair& a, const Pair& b) {
    // A total order even for NaN, which a plain comparison would not give the sort; the stable
    // sort keeps equal scores in stream order.
    return std::strong_order(a.score.score, b.score.score) > 0;
  });
  const Pair& top = pairs[0];
  const double second = pairs[1].score.score;
  // Scores 0.40 and 0.25 pass, as 0.40 is at least 0.375 and leads by 0.15. Against 0.30 it would
  // need 0.45, and 0.06 against 0.03 fails on the lead. Testing the raw voice keeps a title bonus
  // alone from winning.
  if (top.voice >= kMinVoice && top.score.score >= 1.5 * second &&
      top.score.score - second >= kMinVoice) {
    return top.score.stream_index;
  }
  return std::nullopt;
}

std::expected<VoiceSuggestion, AudioRangeError> suggest_voice_track(
    const std::filesystem::path& path) {
  std::expected<std::vector<AudioStreamInfo>, AudioStreamError> streams = list_audio_streams(path);
  if (!streams) return std::unexpected(AudioRangeError{streams.error()});
  VoiceSuggestion suggestion;
  // With fewer than two streams there is nothing to choose, so this returns zero scores before the
  // costlier indexing and decoding.
  if (streams->size() < 2) {
    for (const AudioStreamInfo& stream : *streams) {
      suggestion.scores.push_back({stream.stream_index, 0.0});
    }
    return suggestion;
  }
  std::expected<SharedMediaIndex, MediaIndexError> index = get_or_build_media_index(path);
  if (!index) return std::unexpected(AudioRangeError{index.error()});
  const Rational& duration = (*index)->duration;
  // Multiplying in 128 bits keeps a large numerator from overflowing before the division; 3/2 s
  // becomes 1,500,000. The clamp then makes the narrowing fit.
  const auto duration_micros = static_cast<int64_t>(std::clamp<i128>(
      i128{duration.num} * 1'000'000 / duration.den, 0, std::numeric_limits<int64_t>::max()));
  std::vector<double> voices;
  for (const AudioStreamInfo& stream : *streams) {
    std::expected<double, AudioRangeError> voice =
        stream_voice(path, **index, duration_micros, stream.stream_index);
    if (!voice) return std::unexpected(voice.error());
    voices.push_back(*voice);
    // A penalty cannot push a score below zero: a voice of 0.02 with a game title gives 0, not
    // -0.03.
    suggestion.scores.push_back(
        {stream.stream_index, std::max(*voice + title_keyword_bonus(stream.title), 0.0)});
  }
  // Both lists were filled in the same loop, so equal positions mean the same stream, as the
  // picker requires.
  suggestion.suggested = pick_voice_track(suggestion.scores, voices);
  return suggestion;
}

}  // namespace vc
