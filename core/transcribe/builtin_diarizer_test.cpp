/*
 * Checks the built-in diarizer end to end on synthetic voice recordings, and its turn cutting and
 * clustering on made-up numbers. The recording tests run diarize_builtin, copy each turn's speaker
 * onto its words, then compare speaker count and accuracy with the recording's truth. The
 * clustering test sets the fast merge chain against a plain greedy search and compares the
 * partition after every merge.
 */
#include "core/transcribe/builtin_diarizer.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "core/transcribe/voice_testing.h"

namespace vc {
namespace {

using testing::kBritishVoice;
using testing::kHighVoice;
using testing::kLowVoice;
using testing::Voice;
using testing::VoiceTurn;

// Works on a copy of the recording's words and throws on an error, which ends the calling test.
// The null cancel flag means std::get can expect turns, not a cancellation. A turn without a
// speaker writes nullopt to its words.
std::vector<RecognizedWord> diarized(const testing::VoiceRecording& recording,
                                     const DiarizerOptions& options) {
  std::vector<RecognizedWord> words = recording.words;
  const auto turns = diarize_builtin(words, recording.samples, options, nullptr);
  if (!turns) throw std::runtime_error(transcribe_error_text(turns.error()));
  for (const SpeakerTurn& turn : std::get<std::vector<SpeakerTurn>>(*turns)) {
    for (size_t i = turn.first_word; i < turn.after_word; ++i) words[i].speaker = turn.speaker;
  }
  return words;
}

// A requested count is also the maximum, as in speaker_model_path; without one both options keep
// their defaults.
DiarizerOptions asking_for(std::optional<uint32_t> count) {
  DiarizerOptions options;
  options.speaker_count = count;
  if (count) options.max_speakers = *count;
  return options;
}

// Three voices forced onto two must split one of them, so that case checks only the count and
// accepts accuracy 0.0. The second run on the same recording must give equal words, which pins the
// result as repeatable.
TEST(BuiltinDiarizer, TellsSyntheticVoicesApart) {
  const Voice two[] = {kLowVoice, kHighVoice};
  const Voice one[] = {kLowVoice};
  const Voice three[] = {kLowVoice, kHighVoice, kBritishVoice};
  const struct {
    const char* name;
    std::span<const Voice> voices;
    size_t turns;
    std::optional<uint32_t> requested;
    size_t speakers;
    double accuracy;
  } cases[] = {
      {"two voices, eight turns", two, 8, std::nullopt, 2, 0.95},
      {"one voice", one, 6, std::nullopt, 1, 1.0},
      {"three voices", three, 9, std::nullopt, 3, 0.90},
      {"two voices cut at three", two, 8, 3, 3, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::TempDir dir;
    const auto recording =
        testing::voice_recording(dir, testing::alternating_turns(c.voices, c.turns));
    const std::vector<RecognizedWord> words = diarized(recording, asking_for(c.requested));
    EXPECT_EQ(testing::speaker_count_of(words), c.speakers);
    EXPECT_GE(testing::speaker_accuracy(words, recording.truth), c.accuracy);
    EXPECT_EQ(words.front().speaker, 0u);  // numbered by first appearance
    EXPECT_EQ(diarized(recording, asking_for(c.requested)), words);
  }
}

// Samples that are all zero, or that alternate between NaN and minus infinity, must end in words
// without a speaker and not in an error or a crash.
TEST(BuiltinDiarizer, NoSpeechGivesNoSpeakerAndTooManyAskedGivesOneEach) {
  const testing::TempDir dir;
  const Voice two[] = {kLowVoice, kHighVoice};
  const auto recording = testing::voice_recording(dir, testing::alternating_turns(two, 3));

  testing::VoiceRecording silent = recording;
  std::fill(silent.samples.begin(), silent.samples.end(), 0.0f);
  testing::VoiceRecording broken = recording;
  for (size_t i = 0; i < broken.samples.size(); ++i) {
    broken.samples[i] = i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN()
                                   : -std::numeric_limits<float>::infinity();
  }
  for (const auto* quiet : {&silent, &broken}) {
    for (const RecognizedWord& word : diarized(*quiet, {})) EXPECT_EQ(word.speaker, std::nullopt);
  }

  // The expected count comes from speaker_turns and not from the three voice turns, because a
  // voice turn longer than kTurnCutSeconds counts as several.
  const std::vector<RecognizedWord> each = diarized(recording, asking_for(5));
  EXPECT_EQ(testing::speaker_count_of(each), speaker_turns(recording.words).size());
}

// The flag is already raised when the work starts. Cancelling is an outcome and not an error, so
// the expected holds a value and the variant inside tells the two apart.
TEST(BuiltinDiarizer, CancelledAfterTheFeatures) {
  const testing::TempDir dir;
  const Voice one[] = {kLowVoice};
  const auto recording = testing::voice_recording(dir, testing::alternating_turns(one, 1));
  const auto stopped = diarize_builtin(recording.words, recording.samples, {},
                                       std::make_shared<std::atomic<bool>>(true));
  ASSERT_TRUE(stopped.has_value());
  EXPECT_TRUE(std::holds_alternative<DiarizationCancelled>(*stopped));
}

RecognizedWord spoken_word(double start, double end) {
  return {"w", std::nullopt, rational_reduce(std::llround(start * 1000), 1000),
          rational_reduce(std::llround(end * 1000), 1000)};
}

TEST(BuiltinDiarizer, LongTurnsAreCutAtWordStarts) {
  // Eighteen words of 0.4 s, 0.05 s apart (one group of 8.05 s), then two
  // scraps 0.6 s apart after a pause, then one more alone.
  std::vector<RecognizedWord> words;
  for (int i = 0; i < 18; ++i) words.push_back(spoken_word(i * 0.45, i * 0.45 + 0.4));
  words.push_back(spoken_word(10.0, 10.4));
  words.push_back(spoken_word(11.0, 11.3));
  words.push_back(spoken_word(13.0, 13.3));
  const std::vector<SpeakerTurn> turns = speaker_turns(words);
  // Word 5 ends at 2.65 s and word 6 at 3.1 s, past the 3 s limit, so the first turn holds words 0
  // to 5. The next two take six words each in the same way. The scraps at 10.0 and 11.0 s join
  // into one turn, and the word at 13.0 s, 1.7 s later, stays alone: five in all.
  ASSERT_EQ(turns.size(), 5u);
  EXPECT_EQ(turns[0].first_word, 0u);
  EXPECT_EQ(turns[0].after_word, 6u);
  EXPECT_DOUBLE_EQ(turns[0].end, 2.65);
  EXPECT_EQ(turns[1].first_word, 6u);
  EXPECT_EQ(turns[2].after_word, 18u);
  EXPECT_EQ(turns[3], (SpeakerTurn{10.0, 11.3, 18, 20, std::nullopt}));
  EXPECT_EQ(turns[4].first_word, 20u);
  for (const SpeakerTurn& turn : turns) EXPECT_LE(turn.end - turn.start, kTurnCutSeconds);
}

// Average linkage the slow way: join the closest pair of clusters, the
// distance between clusters the mean over their members' pairs.
std::vector<std::vector<uint32_t>> naive_cuts(const std::vector<float>& d, size_t n) {
  std::vector<std::vector<size_t>> clusters;
  for (size_t i = 0; i < n; ++i) clusters.push_back({i});
  std::vector<std::vector<uint32_t>> cuts;
  // Each pass removes one cluster, so n items give n - 1 cuts, and cuts[k] is the partition after
  // k + 1 merges.
  while (clusters.size() > 1) {
    double best = std::numeric_limits<double>::infinity();
    size_t bx = 0, by = 0;
    for (size_t x = 0; x < clusters.size(); ++x) {
      for (size_t y = x + 1; y < clusters.size(); ++y) {
        double sum = 0;
        for (const size_t i : clusters[x]) {
          for (const size_t j : clusters[y]) sum += d[i * n + j];
        }
        const double mean = sum / static_cast<double>(clusters[x].size() * clusters[y].size());
        // The strict comparison lets the first pair found win a tie.
        if (mean < best) best = mean, bx = x, by = y;
      }
    }
    clusters[bx].insert(clusters[bx].end(), clusters[by].begin(), clusters[by].end());
    // by is greater than bx, so erasing it leaves the joined cluster at its index.
    clusters.erase(clusters.begin() + static_cast<std::ptrdiff_t>(by));
    std::vector<uint32_t> cut(n);
    for (size_t c = 0; c < clusters.size(); ++c) {
      for (const size_t i : clusters[c]) cut[i] = static_cast<uint32_t>(c);
    }
    cuts.push_back(cut);
  }
  return cuts;
}

// Compares which items share a label and not the labels themselves: {0, 0, 1} and {5, 5, 2} are
// the same partition. Both lists must have the same length.
bool same_partition(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  for (size_t i = 0; i < a.size(); ++i) {
    for (size_t j = 0; j < a.size(); ++j) {
      if ((a[i] == a[j]) != (b[i] == b[j])) return false;
    }
  }
  return true;
}

TEST(BuiltinDiarizer, TheChainMergesAsTheGreedySearchDoes) {
  // The fixed seed gives the same points on each run.
  std::mt19937 random(7);
  std::normal_distribution<float> spread(0, 1);
  const size_t n = 40;
  std::vector<std::array<float, 3>> points(n);
  for (size_t i = 0; i < n; ++i) {
    // Three loose groups, so that the cuts have something to find.
    for (float& x : points[i]) x = spread(random) + 4.0f * static_cast<float>(i % 3);
  }
  std::vector<float> d(n * n);
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) {
      float sum = 0;
      for (size_t k = 0; k < 3; ++k)
        sum += (points[i][k] - points[j][k]) * (points[i][k] - points[j][k]);
      d[i * n + j] = std::sqrt(sum);
    }
  }
  const std::vector<ClusterMerge> merges = average_linkage_merges(d, n);
  ASSERT_EQ(merges.size(), n - 1);
  const auto cuts = naive_cuts(d, n);
  for (size_t applied = 1; applied < n; ++applied) {
    EXPECT_TRUE(same_partition(cut_merges(merges, n, applied), cuts[applied - 1])) << applied;
  }
  std::vector<uint32_t> groups(n);
  for (size_t i = 0; i < n; ++i) groups[i] = static_cast<uint32_t>(i % 3);
  // After n - 3 merges three clusters are left. They must be the groups the points were drawn
  // from, whose centres lie at least 4 * sqrt(3), about 6.9, apart against a spread of 1 per
  // coordinate.
  EXPECT_TRUE(same_partition(cut_merges(merges, n, n - 3), groups));
  EXPECT_TRUE(average_linkage_merges({0.0f}, 1).empty());
}

}  // namespace
}  // namespace vc
