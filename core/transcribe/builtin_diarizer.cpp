#include "core/transcribe/builtin_diarizer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>

namespace vc {
namespace {

// Turns with less speech than this (0.5 s of frames) are too short to judge:
// they take their nearest voice once the others are clustered.
constexpr size_t kJudgedSpeechFrames = 50;
// Two neighbouring turns each shorter than this, this close together, are
// judged as one: a recogniser that hears a voice only a word here and there
// would otherwise leave that voice no turn long enough to vote.
constexpr double kShortTurnSeconds = 0.5;
constexpr double kShortTurnGapSeconds = 1.0;
// Clusters closer than this (an rms distance in units of the frames' own
// spread, chosen on synthetic voices of clearly different pitch and timbre)
// are one voice.
constexpr float kSameVoiceDistance = 0.46f;
// A turn this short between two turns of one voice takes that voice when it
// lies within kSameVoiceDistance of it.
constexpr double kSmoothedTurnSeconds = 1.0;
// Mean and spread of the cepstra, then of the log pitch, which counts as
// much as kPitchWeight cepstral dimensions each; a turn with fewer voiced
// frames than kVoicedFramesForPitch gets the file's pitch.
constexpr size_t kTurnDimensions = 2 * kCepstralCount + 2;
constexpr double kPitchWeight = 8;
constexpr size_t kVoicedFramesForPitch = 10;

double capped_word_end(const RecognizedWord& word) {
  return std::min(rational_to_double(word.end),
                  rational_to_double(word.start) + kWordCountsForSeconds);
}

struct TurnVoice {
  size_t speech_frames = 0;
  std::array<double, kCepstralCount> mean{};
  std::array<double, kCepstralCount> variance{};
  size_t voiced_frames = 0;
  double pitch_mean = 0;
  double pitch_variance = 0;
};

size_t first_frame_at_or_after(double seconds, size_t frames) {
  const double position =
      (seconds * kSpeechFeatureRate - static_cast<double>(kSpeechFrameLength / 2)) /
      kSpeechFrameHop;
  if (!(position > 0)) return 0;
  return std::min(frames, static_cast<size_t>(std::ceil(position)));
}

TurnVoice turn_voice(const SpeakerTurn& turn, const SpeechFeatures& features) {
  TurnVoice voice;
  const size_t first = first_frame_at_or_after(turn.start, features.frames);
  const size_t after = first_frame_at_or_after(turn.end, features.frames);
  for (size_t i = first; i < after; ++i) {
    if (features.speech[i] == 0) continue;
    ++voice.speech_frames;
    const std::span<const float> c = features.cepstrum(i);
    for (size_t j = 0; j < kCepstralCount; ++j) {
      voice.mean[j] += c[j];
      voice.variance[j] += static_cast<double>(c[j]) * c[j];
    }
    const double pitch = features.log_pitch[i];
    if (pitch == 0) continue;
    ++voice.voiced_frames;
    voice.pitch_mean += pitch;
    voice.pitch_variance += pitch * pitch;
  }
  const auto finish = [](double& mean, double& variance, size_t count) {
    if (count == 0) return;
    mean /= static_cast<double>(count);
    variance = std::max(0.0, variance / static_cast<double>(count) - mean * mean);
  };
  for (size_t j = 0; j < kCepstralCount; ++j) {
    finish(voice.mean[j], voice.variance[j], voice.speech_frames);
  }
  finish(voice.pitch_mean, voice.pitch_variance, voice.voiced_frames);
  return voice;
}

// Mean and spread of each turn over the pooled spread of the frames of the
// judged turns (the first `judged` of the order), so that the distance
// between two turns reads in units of that spread.
std::vector<std::array<float, kTurnDimensions>> scaled_vectors(std::span<const TurnVoice> voices,
                                                               std::span<const size_t> order,
                                                               size_t judged) {
  std::array<double, kCepstralCount> pooled{};
  double frames = 0;
  double voiced = 0, pitch_sum = 0, pitch_pooled = 0;
  for (const size_t t : order.first(judged)) {
    const TurnVoice& voice = voices[t];
    const double n = static_cast<double>(voice.speech_frames);
    frames += n;
    for (size_t j = 0; j < kCepstralCount; ++j) pooled[j] += n * voice.variance[j];
    if (voice.voiced_frames < kVoicedFramesForPitch) continue;
    const double v = static_cast<double>(voice.voiced_frames);
    voiced += v;
    pitch_sum += v * voice.pitch_mean;
    pitch_pooled += v * voice.pitch_variance;
  }
  std::array<double, kCepstralCount> inverse{};
  for (size_t j = 0; j < kCepstralCount; ++j) {
    inverse[j] = 1.0 / std::sqrt(std::max(pooled[j] / frames, 1e-6));
  }
  const double file_pitch = voiced > 0 ? pitch_sum / voiced : 0;
  const double file_pitch_spread =
      voiced > 0 ? std::sqrt(std::max(pitch_pooled / voiced, 1e-4)) : 1;
  const double pitch_scale = std::sqrt(kPitchWeight) / file_pitch_spread;
  std::vector<std::array<float, kTurnDimensions>> vectors(order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    const TurnVoice& voice = voices[order[i]];
    for (size_t j = 0; j < kCepstralCount; ++j) {
      vectors[i][j] = static_cast<float>(voice.mean[j] * inverse[j]);
      vectors[i][kCepstralCount + j] =
          static_cast<float>(std::sqrt(voice.variance[j]) * inverse[j]);
    }
    const bool pitched = voice.voiced_frames >= kVoicedFramesForPitch;
    vectors[i][2 * kCepstralCount] =
        static_cast<float>((pitched ? voice.pitch_mean - file_pitch : 0.0) * pitch_scale);
    vectors[i][2 * kCepstralCount + 1] = static_cast<float>(
        (pitched ? std::sqrt(voice.pitch_variance) : file_pitch_spread) * pitch_scale);
  }
  return vectors;
}

float vector_distance(const std::array<float, kTurnDimensions>& a,
                      const std::array<float, kTurnDimensions>& b) {
  float sum = 0;
  for (size_t d = 0; d < kTurnDimensions; ++d) sum += (a[d] - b[d]) * (a[d] - b[d]);
  return std::sqrt(sum / static_cast<float>(kTurnDimensions));
}

// How many clusters to keep: the request's count, else those further apart
// than kSameVoiceDistance, within the options' bounds.
size_t cluster_count(std::span<const ClusterMerge> merges, size_t items,
                     const DiarizerOptions& options) {
  if (options.speaker_count && *options.speaker_count > 0) {
    return std::min<size_t>(items, *options.speaker_count);
  }
  const size_t close =
      static_cast<size_t>(std::count_if(merges.begin(), merges.end(), [](const ClusterMerge& m) {
        return m.distance < kSameVoiceDistance;
      }));
  const size_t fewest = std::max<size_t>(1, options.min_speakers);
  const size_t most = std::max<size_t>(fewest, options.max_speakers);
  return std::min(items, std::clamp(items - close, fewest, most));
}

}  // namespace

std::vector<SpeakerTurn> speaker_turns(std::span<const RecognizedWord> words) {
  // A long group is cut into pieces of about equal length, each at the word
  // that starts nearest its share of the group, so that no piece is a scrap.
  std::vector<std::pair<size_t, size_t>> pieces;
  for (const auto& [first, after] : group_words_for_diarization(words)) {
    const double from = rational_to_double(words[first].start);
    const double length = capped_word_end(words[after - 1]) - from;
    const double count = std::ceil(length / kTurnCutSeconds);
    size_t start = first;
    for (double k = 1; k < count; ++k) {
      const double target = from + length * k / count;
      size_t cut = start + 1;
      while (cut + 1 < after && std::abs(rational_to_double(words[cut + 1].start) - target) <
                                    std::abs(rational_to_double(words[cut].start) - target)) {
        ++cut;
      }
      if (cut >= after) break;
      pieces.emplace_back(start, cut);
      start = cut;
    }
    pieces.emplace_back(start, after);
  }
  const std::vector<DiarizeSegment> segments = word_ranges_to_diarization_segments(words, pieces);
  std::vector<SpeakerTurn> turns;
  turns.reserve(pieces.size());
  const auto is_short = [](const SpeakerTurn& turn) {
    return turn.end - turn.start < kShortTurnSeconds;
  };
  for (size_t i = 0; i < pieces.size(); ++i) {
    const SpeakerTurn turn{
        segments[i].start, segments[i].end, pieces[i].first, pieces[i].second, {}};
    if (!turns.empty() && is_short(turns.back()) && is_short(turn) &&
        turn.start - turns.back().end < kShortTurnGapSeconds) {
      turns.back().end = turn.end;
      turns.back().after_word = turn.after_word;
      continue;
    }
    turns.push_back(turn);
  }
  return turns;
}

std::vector<ClusterMerge> average_linkage_merges(std::vector<float> distances, size_t count) {
  std::vector<ClusterMerge> merges;
  if (count < 2) return merges;
  merges.reserve(count - 1);
  std::vector<uint32_t> sizes(count, 1);
  std::vector<uint8_t> active(count, 1);
  std::vector<size_t> chain;
  size_t remaining = count;
  size_t first_active = 0;
  const auto at = [&](size_t i, size_t j) -> float& { return distances[i * count + j]; };
  while (remaining > 1) {
    if (chain.empty()) {
      while (active[first_active] == 0) ++first_active;
      chain.push_back(first_active);
    }
    const size_t a = chain.back();
    // The chain's previous link wins ties, so that the chain always ends.
    const size_t previous = chain.size() >= 2 ? chain[chain.size() - 2] : count;
    size_t nearest = previous;
    float best = previous < count ? at(a, previous) : std::numeric_limits<float>::infinity();
    for (size_t k = 0; k < count; ++k) {
      if (active[k] != 0 && k != a && at(a, k) < best) {
        best = at(a, k);
        nearest = k;
      }
    }
    if (nearest != previous) {
      chain.push_back(nearest);
      continue;
    }
    chain.resize(chain.size() - 2);
    const size_t kept = std::min(a, previous);
    const size_t gone = std::max(a, previous);
    merges.push_back({kept, gone, best});
    const float kept_weight = static_cast<float>(sizes[kept]);
    const float gone_weight = static_cast<float>(sizes[gone]);
    for (size_t k = 0; k < count; ++k) {
      if (active[k] == 0 || k == kept || k == gone) continue;
      const float joined =
          (kept_weight * at(kept, k) + gone_weight * at(gone, k)) / (kept_weight + gone_weight);
      at(kept, k) = joined;
      at(k, kept) = joined;
    }
    sizes[kept] += sizes[gone];
    active[gone] = 0;
    --remaining;
  }
  std::stable_sort(merges.begin(), merges.end(), [](const ClusterMerge& x, const ClusterMerge& y) {
    return x.distance < y.distance;
  });
  return merges;
}

std::vector<uint32_t> cut_merges(std::span<const ClusterMerge> merges, size_t count,
                                 size_t applied) {
  std::vector<size_t> parent(count);
  std::iota(parent.begin(), parent.end(), size_t{0});
  const auto root = [&](size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  for (size_t m = 0; m < std::min(applied, merges.size()); ++m) {
    const size_t a = root(merges[m].a);
    const size_t b = root(merges[m].b);
    parent[std::max(a, b)] = std::min(a, b);
  }
  std::vector<uint32_t> clusters(count);
  std::vector<uint32_t> number(count, std::numeric_limits<uint32_t>::max());
  uint32_t next = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t r = root(i);
    if (number[r] == std::numeric_limits<uint32_t>::max()) number[r] = next++;
    clusters[i] = number[r];
  }
  return clusters;
}

std::vector<SpeakerTurn> cluster_speaker_turns(std::vector<SpeakerTurn> turns,
                                               const SpeechFeatures& features,
                                               const DiarizerOptions& options) {
  std::vector<TurnVoice> voices;
  voices.reserve(turns.size());
  for (const SpeakerTurn& turn : turns) voices.push_back(turn_voice(turn, features));
  std::vector<size_t> heard;  // every turn with speech, in time order
  for (size_t t = 0; t < turns.size(); ++t) {
    turns[t].speaker.reset();
    if (voices[t].speech_frames > 0) heard.push_back(t);
  }
  if (heard.empty()) return turns;
  // The turns that vote, then the short ones; when every turn is short, all vote.
  std::vector<size_t> order;
  for (const size_t t : heard) {
    if (voices[t].speech_frames >= kJudgedSpeechFrames) order.push_back(t);
  }
  const bool all_vote = order.empty();
  const size_t n = all_vote ? heard.size() : order.size();
  for (const size_t t : heard) {
    if (all_vote || voices[t].speech_frames < kJudgedSpeechFrames) order.push_back(t);
  }
  const auto vectors = scaled_vectors(voices, order, n);
  std::vector<float> distances(n * n, 0.0f);
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = i + 1; j < n; ++j) {
      distances[i * n + j] = distances[j * n + i] = vector_distance(vectors[i], vectors[j]);
    }
  }
  const std::vector<ClusterMerge> merges = average_linkage_merges(distances, n);
  const size_t clusters = cluster_count(merges, n, options);
  const std::vector<uint32_t> cluster_of = cut_merges(merges, n, n - clusters);

  // The mean distance of vector v to the judged members of a cluster.
  const auto distance_to = [&](size_t v, uint32_t cluster) {
    float sum = 0;
    size_t members = 0;
    for (size_t i = 0; i < n; ++i) {
      if (cluster_of[i] != cluster || i == v) continue;
      sum += vector_distance(vectors[v], vectors[i]);
      ++members;
    }
    return members == 0 ? std::numeric_limits<float>::infinity()
                        : sum / static_cast<float>(members);
  };
  std::vector<std::optional<uint32_t>> label(turns.size());
  std::vector<size_t> vector_of(turns.size(), 0);
  for (size_t v = 0; v < order.size(); ++v) {
    vector_of[order[v]] = v;
    if (v < n) {
      label[order[v]] = cluster_of[v];
      continue;
    }
    uint32_t nearest = 0;
    for (uint32_t c = 1; c < clusters; ++c) {
      if (distance_to(v, c) < distance_to(v, nearest)) nearest = c;
    }
    label[order[v]] = nearest;
  }

  // A short turn inside another voice's run joins it when it is close.
  std::vector<std::optional<uint32_t>> smoothed = label;
  for (size_t h = 1; h + 1 < heard.size(); ++h) {
    const size_t t = heard[h];
    const std::optional<uint32_t> around = label[heard[h - 1]];
    if (around != label[heard[h + 1]] || around == label[t] ||
        turns[t].end - turns[t].start >= kSmoothedTurnSeconds) {
      continue;
    }
    if (distance_to(vector_of[t], *around) < kSameVoiceDistance) smoothed[t] = around;
  }

  // Speakers by first appearance, so that the same input gives the same numbers.
  std::vector<uint32_t> renumbered(clusters, std::numeric_limits<uint32_t>::max());
  uint32_t next = 0;
  for (const size_t t : heard) {
    uint32_t& number = renumbered[*smoothed[t]];
    if (number == std::numeric_limits<uint32_t>::max()) number = next++;
    turns[t].speaker = number;
  }
  return turns;
}

std::expected<BuiltinDiarization, TranscribeError> diarize_builtin(
    std::span<const RecognizedWord> words, std::span<const float> samples,
    const DiarizerOptions& options, const CancelFlag& cancel) {
  const auto cancelled = [&] { return cancel && cancel->load(); };
  std::vector<SpeakerTurn> turns = speaker_turns(words);
  if (turns.empty()) return turns;
  auto extractor = SpeechFeatureExtractor::make();
  if (!extractor) {
    return std::unexpected(recognition_failed("speaker features: " + extractor.error().text));
  }
  const SpeechFeatures features = extractor->run(samples);
  if (cancelled()) return DiarizationCancelled{};
  turns = cluster_speaker_turns(std::move(turns), features, options);
  if (cancelled()) return DiarizationCancelled{};
  return turns;
}

}  // namespace vc
