/*
 * Turns the stored non-speech regions of a transcript into a list of silences, each with the word
 * before it and how much of it the edit cuts, then into strike commands for the uncut ones. The
 * cut time and the sorted word starts are built once and looked up for each region that passes the
 * filter. Times stay exact rationals there; only the separate path from caption cues to speech
 * intervals goes to floating point. An arithmetic error ends either path without a partial list.
 */
#include "core/analysis/silences.h"

#include <algorithm>
#include <numeric>

#include "core/base/poison_mutex.h"
#include "core/edit/kept_segments.h"

namespace vc {

namespace {

// Word starts in time order, ties in transcript order, so that the last start
// before a time is the latest one and, among equal starts, the later word.
struct WordStarts {
  // Parallel arrays: starts[i] belongs to ids[i].
  std::vector<Rational> starts;
  std::vector<WordId> ids;

  explicit WordStarts(std::span<const SourceWord> words) {
    std::vector<size_t> order(words.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::ranges::stable_sort(order, {}, [&](size_t i) { return words[i].start; });
    starts.reserve(order.size());
    ids.reserve(order.size());
    for (const size_t i : order) {
      starts.push_back(words[i].start);
      ids.push_back(words[i].id);
    }
  }

  // The word with the latest start strictly before `t`.
  std::optional<WordId> before(const Rational& t) const {
    // With starts 1, 2, 2, 5, a time of 3 finds index 3 and returns the second word at 2; a time
    // of 2 finds index 1 and returns the word at 1, since a word starting exactly then does not
    // count.
    const auto first_at_or_after = std::ranges::lower_bound(starts, t);
    if (first_at_or_after == starts.begin()) return std::nullopt;
    return ids[static_cast<size_t>(first_at_or_after - starts.begin()) - 1];
  }
};

SilenceStatus cut_status(const Rational& overlap, const Rational& duration) {
  // The callers' duration is above zero, so an overlap of zero cannot also be a full cut. Exact
  // rationals let the full cut be tested by equality, with no tolerance.
  if (overlap == Rational{0, 1}) return SilenceStatus::Kept;
  return overlap == duration ? SilenceStatus::Cut : SilenceStatus::PartiallyCut;
}

double seconds(const Rational& t) {
  return static_cast<double>(t.num) / static_cast<double>(t.den);
}

}  // namespace

SilenceFilter default_silence_filter(const Rational& min_duration) {
  return {{NonSpeechKind::Silence, NonSpeechKind::NoSpeech}, min_duration};
}

std::expected<std::vector<Silence>, RationalError> silence_spans_from_regions(
    const SourceTranscript& source, const Timeline* timeline, const SilenceFilter& filter) {
  const IntervalSet cut =
      timeline != nullptr ? excluded_source_intervals(source.duration, *timeline) : IntervalSet{};
  const WordStarts words(source.words);
  std::vector<Silence> silences;
  for (const NonSpeechRegion& region : source.non_speech) {
    // The kind is tested first, so a region of an unlisted kind can neither throw nor fail the
    // list.
    if (std::ranges::find(filter.kinds, region.kind) == filter.kinds.end()) continue;
    auto difference = rational_checked_sub(region.end, region.start);
    if (!difference) return std::unexpected(difference.error());
    // The outer result carries an arithmetic error, which is returned. An empty inner value or a
    // zero difference means a region that does not end after its start.
    if (!*difference || **difference == Rational{0, 1}) {
      throw InternalError("non-speech region end > start");
    }
    const Rational duration = **difference;
    // A region of exactly the minimum is dropped, before any overlap is computed for it.
    if (!(duration > filter.min_duration)) continue;
    auto overlap = covered_length(cut, region.start, region.end);
    if (!overlap) return std::unexpected(overlap.error());
    silences.push_back({{region.start, region.end},
                        duration,
                        region.kind,
                        words.before(region.start),
                        cut_status(*overlap, duration)});
  }
  std::ranges::stable_sort(silences, {}, [](const Silence& s) { return s.range.start; });
  return silences;
}

std::vector<Command> strike_commands_for_uncut_silences(const std::vector<Silence>& silences) {
  std::vector<Command> commands;
  for (const Silence& silence : silences) {
    // The statuses must match the edit that the commands are applied to: with an outdated Kept,
    // the toggle could bring back time already cut.
    if (silence.status == SilenceStatus::Kept) commands.push_back(ToggleStrike{silence.range});
  }
  return commands;
}

std::expected<std::optional<std::vector<SpeechInterval>>, RationalError> caption_cue_spans(
    const SourceTranscript& source, const EditState& state, const CaptionRange& range,
    bool punctuation_cues) {
  auto cues = build_caption_cues(source, state, range, punctuation_cues);
  if (!cues) return std::unexpected(cues.error());
  // No cue is reported as no value, distinct from an error, so a returned list is never empty.
  if (cues->empty()) return std::nullopt;
  const double origin = seconds(range.start);
  std::vector<SpeechInterval> intervals;
  intervals.reserve(cues->size());
  for (const CaptionCue& cue : *cues) {
    // The origin is subtracted in double and only the small difference is narrowed: a cue at
    // 3600.25 s in a range from 3600 s gives 0.25, without the coarser float steps of large times.
    intervals.push_back({static_cast<float>(seconds(cue.start) - origin),
                         static_cast<float>(seconds(cue.end) - origin)});
  }
  return intervals;
}

}  // namespace vc
