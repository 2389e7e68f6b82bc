#include "core/captions/caption_cues.h"

#include <algorithm>
#include <numeric>

#include "core/base/sort_unless_sorted.h"
#include "core/captions/caption_text.h"
#include "core/edit/kept_segments.h"
#include "core/edit/output_time.h"
#include "core/edit/word_view.h"
#include "core/time/time_range.h"

namespace vc {
namespace {

constexpr Rational kMaxWordGap{7, 10};
constexpr Rational kMaxCueDuration{7, 1};
constexpr size_t kMaxCueWords = 12;
constexpr size_t kClauseBreakWords = 7;  // a clause ends a cue of more words than this

struct HeardWord {
  std::string text;
  Rational source_start;
  Rational start;
  Rational end;
};

// Words heard in the range, sorted by output start, then source start. Only
// whether a word is cut and its display text matter here, so the words' full
// views (filler flags, cut kinds) are not built.
std::expected<std::vector<HeardWord>, RationalError> heard_words(
    const SourceTranscript& source, const EditState& state, std::span<const WordStatus> statuses,
    const OutputTimeMap& map, const CaptionRange& range) {
  std::vector<HeardWord> heard;
  heard.reserve(statuses.size());
  for (size_t i = 0; i < statuses.size(); ++i) {
    if (statuses[i] == WordStatus::Cut) continue;
    const SourceWord& word = source.words[i];
    auto start = source_to_output_time(map, word.start);
    if (!start) return std::unexpected(start.error());
    auto end = source_end_to_output_time(map, word.end);
    if (!end) return std::unexpected(end.error());
    if (!(*start < *end) || !(range.start < *end)) continue;
    if (range.end && !(*start < *range.end)) continue;
    heard.push_back({word_display_text(state, word), word.start, *start, *end});
  }
  const auto in_output_order = [](const HeardWord& a, const HeardWord& b) {
    if (a.start != b.start) return a.start < b.start;
    return a.source_start < b.source_start;
  };
  // An edit that plays the source in order leaves them sorted already.
  stable_sort_unless_sorted(heard, in_output_order);
  return heard;
}

// An empty text is no word of its own; it lengthens the word it touches.
std::vector<CaptionWord> fold_empty_texts(std::vector<HeardWord> heard) {
  std::vector<CaptionWord> words;
  words.reserve(heard.size());
  for (HeardWord& word : heard) {
    if (!word.text.empty()) {
      words.push_back({std::move(word.text), word.start, word.end});
    } else if (!words.empty() && words.back().end == word.start) {
      words.back().end = word.end;
    }
  }
  return words;
}

// Where the programme jumps in the source: the output start of each clip that
// does not follow the one before it in the source (struck clips excepted),
// ascending. None when every clip follows its predecessor.
std::expected<std::vector<Rational>, RationalError> run_seams(const Timeline* timeline,
                                                              const OutputTimeMap& map) {
  std::vector<Rational> seams;
  if (timeline == nullptr || timeline->clips.size() < 2) return seams;
  const std::vector<ClipRecord>& clips = timeline->clips;
  // The clips by in-point, timeline order kept among equal in-points.
  std::vector<const ClipRecord*> by_in_point;
  by_in_point.reserve(clips.size());
  for (const ClipRecord& clip : clips) by_in_point.push_back(&clip);
  std::ranges::stable_sort(by_in_point, RationalLess{}, &ClipRecord::source_in);
  for (size_t k = 0; k + 1 < clips.size(); ++k) {
    // The clip that plays next in the source: the least in-point not before
    // this clip's out-point, the earlier clip on ties.
    const auto successor = std::ranges::lower_bound(by_in_point, clips[k].source_out,
                                                    RationalLess{}, &ClipRecord::source_in);
    const ClipRecord& next = clips[k + 1];
    if ((successor != by_in_point.end() && (*successor)->id == next.id) || next.struck) continue;
    auto seam = source_to_output_time(map, next.source_in);
    if (!seam) return std::unexpected(seam.error());
    seams.push_back(*seam);
  }
  std::ranges::sort(seams);
  return seams;
}

// Whether a seam s lies with from <= s <= to.
bool seam_between(std::span<const Rational> seams, const Rational& from, const Rational& to) {
  const auto seam = std::ranges::lower_bound(seams, from);
  return seam != seams.end() && !(to < *seam);
}

std::vector<std::vector<CaptionWord>> split_runs(std::vector<CaptionWord> words,
                                                 std::span<const Rational> seams) {
  std::vector<std::vector<CaptionWord>> runs(1);
  for (CaptionWord& word : words) {
    if (!runs.back().empty() && seam_between(seams, runs.back().back().end, word.start)) {
      runs.emplace_back();
    }
    runs.back().push_back(std::move(word));
  }
  if (runs.back().empty()) runs.pop_back();
  return runs;
}

// b - a when it is not negative and fits.
std::optional<Rational> difference(const Rational& b, const Rational& a) {
  if (b < a) return std::nullopt;
  auto d = rational_checked_sub(b, a);
  if (!d || !*d) return std::nullopt;
  return **d;
}

// What the grouping reads of a word's text, worked out once per word.
struct WordShape {
  uint64_t width = 0;
  bool sentence_end = false;
  bool clause_end = false;
};

std::vector<WordShape> word_shapes(std::span<const CaptionWord> run) {
  std::vector<WordShape> shapes;
  shapes.reserve(run.size());
  for (const CaptionWord& word : run) {
    shapes.push_back({caption_text_width(word.text), ends_with_sentence_punctuation(word.text),
                      ends_with_clause_punctuation(word.text)});
  }
  return shapes;
}

// Builds the cues of a run: a group of positions closes into a cue when the
// next word does not fit it.
class CueGrouper {
 public:
  CueGrouper(std::span<const CaptionWord> run, bool punctuation_cues)
      : run_(run),
        shapes_(punctuation_cues ? word_shapes(run) : std::vector<WordShape>{}),
        punctuation_cues_(punctuation_cues) {}

  void add(size_t i) {
    if (group_.empty()) {
      group_.push_back(i);
      return;
    }
    const CaptionWord& word = run_[i];
    const CaptionWord& last = run_[group_.back()];
    const CaptionWord& first = run_[group_.front()];
    const auto gap = difference(word.start, last.end);
    if ((gap && kMaxWordGap < *gap) || group_.size() >= kMaxCueWords) {
      close_and_start(i);
      return;
    }
    const auto duration = difference(word.end, first.start);
    const bool exceeds = duration && kMaxCueDuration < *duration;
    if (punctuation_cues_ && !exceeds) {
      const WordShape& last_shape = shapes_[group_.back()];
      if (last_shape.sentence_end || (last_shape.clause_end && group_.size() > kClauseBreakWords)) {
        close_and_start(i);
        return;
      }
      if (group_width(group_) + shapes_[i].width > kCaptionLineWidth) {
        split_at_punctuation(i);
        return;
      }
    }
    if (exceeds) {
      close_and_start(i);
    } else {
      group_.push_back(i);
    }
  }

  std::vector<CaptionCue> finish() {
    if (!group_.empty()) close();
    return std::move(cues_);
  }

 private:
  void close() {
    cues_.push_back(make_caption_cue(run_, group_));
    group_.clear();
  }

  void close_and_start(size_t i) {
    close();
    group_.push_back(i);
  }

  // The line is full: end the cue at its last punctuated word and carry the
  // words after it on, when they leave room for the new word.
  void split_at_punctuation(size_t i) {
    const auto punctuated = std::find_if(group_.rbegin(), group_.rend(), [&](size_t k) {
      return shapes_[k].sentence_end || shapes_[k].clause_end;
    });
    if (punctuated == group_.rend()) {
      close_and_start(i);
      return;
    }
    const auto cut = punctuated.base();  // just after the punctuated word
    std::vector<size_t> carried(cut, group_.end());
    group_.erase(cut, group_.end());
    close();
    if (group_width(carried) + shapes_[i].width <= kCaptionLineWidth) {
      group_ = std::move(carried);
    } else if (!carried.empty()) {
      group_ = std::move(carried);
      close();
    }
    group_.push_back(i);
  }

  // The texts' widths and one space after each word.
  uint64_t group_width(std::span<const size_t> group) const {
    uint64_t width = 0;
    for (const size_t k : group) width += shapes_[k].width + kCaptionSpaceWidth;
    return width;
  }

  std::span<const CaptionWord> run_;
  std::vector<WordShape> shapes_;  // only with punctuation cues
  bool punctuation_cues_;
  std::vector<size_t> group_;
  std::vector<CaptionCue> cues_;
};

}  // namespace

std::expected<std::vector<CaptionCue>, RationalError> build_caption_cues(
    const SourceTranscript& source, const EditState& state, const CaptionRange& range,
    bool punctuation_cues) {
  const Timeline* timeline = edit_timeline(state);
  auto kept = compute_kept_segments(source.duration, timeline);
  if (!kept) return std::unexpected(kept.error());
  auto map = output_time_map(kept->segments);
  if (!map) return std::unexpected(map.error());
  auto statuses = word_statuses(source.words, view_excluded_set(source.duration, timeline));
  if (!statuses) return std::unexpected(statuses.error());
  auto heard = heard_words(source, state, *statuses, *map, range);
  if (!heard) return std::unexpected(heard.error());
  auto seams = run_seams(timeline, *map);
  if (!seams) return std::unexpected(seams.error());

  std::vector<CaptionCue> cues;
  for (const auto& run : split_runs(fold_empty_texts(std::move(*heard)), *seams)) {
    std::vector<CaptionCue> grouped = group_run_into_cues(run, punctuation_cues);
    cues.insert(cues.end(), std::make_move_iterator(grouped.begin()),
                std::make_move_iterator(grouped.end()));
  }
  return cues;
}

std::vector<CaptionCue> group_run_into_cues(std::span<const CaptionWord> run,
                                            bool punctuation_cues) {
  CueGrouper grouper(run, punctuation_cues);
  for (size_t i = 0; i < run.size(); ++i) grouper.add(i);
  return grouper.finish();
}

CaptionCue make_caption_cue(std::span<const CaptionWord> run, std::span<const size_t> indices) {
  CaptionCue cue;
  cue.words = gather_caption_words(run, indices);
  for (const CaptionWord& word : cue.words) {
    if (!cue.text.empty()) cue.text += ' ';
    cue.text += word.text;
  }
  cue.start = cue.words.front().start;
  cue.end = cue.words.back().end;
  return cue;
}

}  // namespace vc
