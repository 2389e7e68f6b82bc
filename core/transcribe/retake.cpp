/*
 * Finds passages delivered several times in a row and builds the commands that keep one delivery.
 * detect_takes_scanning turns word views into tokens, candidate_groups merges similar pairs of
 * windows into groups, and group_takes aligns the tokens to fix the bounds of each take. Token i,
 * view i and source word i must describe the same word, since one index serves all three. Rational
 * errors travel up unchanged, while a group that does not settle is dropped. strike_takes works
 * separately, from word ids and the current cuts.
 */
#include "core/transcribe/retake.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <set>
#include <unordered_map>

#include "core/edit/text_keys.h"
#include "core/edit/transcript_lists.h"
#include "core/time/time_range.h"
#include "core/transcribe/internal/take_pairs.h"
#include "core/transcribe/search.h"

namespace vc {
namespace {

// The alignment that later takes must reach, whatever min_similarity says.
constexpr double kTakeAcceptance = 0.5;

// Tokens are compared as small numbers: equal tokens share one.
using TokenId = uint32_t;

// emplace returns the existing entry for a repeated token, so "we", "saw", "we" become 0, 1, 0.
// The map's keys point into the tokens.
std::vector<TokenId> token_ids(std::span<const std::string> tokens) {
  std::unordered_map<std::string_view, TokenId> ids;
  std::vector<TokenId> numbered;
  numbered.reserve(tokens.size());
  for (const std::string& token : tokens) {
    numbered.push_back(ids.emplace(token, static_cast<TokenId>(ids.size())).first->second);
  }
  return numbered;
}

struct Window {
  size_t start = 0;
  size_t end = 0;              // inclusive
  std::vector<TokenId> words;  // distinct tokens, sorted
};

// An inclusive range of positions.
struct Span {
  size_t start = 0;
  size_t end = 0;
};

// Similar window pairs that touch one another. best is the highest similarity among them, and cued
// is set once one pair had a cue. period is the smallest distance between the starts of a pair,
// the first estimate of how far apart two deliveries begin.
struct CandidateGroup {
  std::vector<Span> spans;
  double best = 0;
  bool cued = false;
  size_t period = 0;
};

// Sorting the numbers gives other sets than sorting the texts by bytes, but
// only which tokens two windows share is read.
std::vector<Window> windows_of(std::span<const TokenId> tokens, size_t window, size_t step) {
  std::vector<Window> windows;
  // step must not be 0, or start would not advance. Words after the last full window are in none:
  // 19 tokens with window 8 and step 2 leave token 18 out.
  for (size_t start = 0; start + window <= tokens.size(); start += step) {
    Window w{start, start + window - 1, {}};
    const auto first = tokens.begin() + static_cast<std::ptrdiff_t>(start);
    w.words.assign(first, first + static_cast<std::ptrdiff_t>(window));
    std::ranges::sort(w.words);
    w.words.erase(std::unique(w.words.begin(), w.words.end()), w.words.end());
    windows.push_back(std::move(w));
  }
  return windows;
}

// Shared tokens over all distinct tokens, counted in one walk that relies on both lists being
// sorted without duplicates. Eight tokens each with five in common give 5 / (8 + 8 - 5) = 5/11.
double jaccard(const std::vector<TokenId>& a, const std::vector<TokenId>& b) {
  if (a.empty() || b.empty()) return 0;
  size_t shared = 0;
  for (auto i = a.begin(), j = b.begin(); i != a.end() && j != b.end();) {
    if (*i < *j) {
      ++i;
    } else if (*j < *i) {
      ++j;
    } else {
      ++shared;
      ++i;
      ++j;
    }
  }
  return static_cast<double>(shared) / static_cast<double>(a.size() + b.size() - shared);
}

// Where the restart cues occur in the tokens joined with single spaces, so
// that whether one lies within the words between two windows is a lookup
// rather than a join and a search per pair.
class CueIndex {
 public:
  explicit CueIndex(std::span<const std::string> tokens) {
    std::string text;
    offsets_.reserve(tokens.size() + 1);
    for (const std::string& token : tokens) {
      if (!text.empty()) text += ' ';
      offsets_.push_back(text.size());
      text += token;
    }
    ends_.reserve(tokens.size());
    for (size_t i = 0; i < tokens.size(); ++i) ends_.push_back(offsets_[i] + tokens[i].size());
    for (const std::string_view cue : kRestartCues) {
      for (size_t at = text.find(cue); at != std::string::npos; at = text.find(cue, at + 1)) {
        found_.push_back({at, at + cue.size()});
      }
    }
    std::ranges::sort(found_, {}, &Occurrence::start);
    // From each occurrence on, the earliest end.
    earliest_end_.resize(found_.size());
    // Should a long cue enclose a shorter one, the first occurrence's own end would be too late an
    // answer. Ends 30, 12 and 20 become 12, 12 and 20.
    for (size_t i = found_.size(); i-- > 0;) {
      earliest_end_[i] =
          i + 1 < found_.size() ? std::min(found_[i].end, earliest_end_[i + 1]) : found_[i].end;
    }
  }

  // Whether the words first..last (inclusive), joined, hold a cue.
  bool holds_cue(size_t first, size_t last) const {
    // A cue must start and end inside the words, so one only partly inside does not count. In "a
    // sorry b" the cue covers 2 to 7: words 1..1 span exactly that, while words 2..2 begin at 8.
    const size_t from = offsets_[first];
    const size_t to = ends_[last];
    const auto after = std::ranges::lower_bound(found_, from, {}, &Occurrence::start);
    if (after == found_.end()) return false;
    return earliest_end_[static_cast<size_t>(after - found_.begin())] <= to;
  }

 private:
  struct Occurrence {
    size_t start;
    size_t end;
  };
  std::vector<size_t> offsets_;  // of each token in the joined text
  std::vector<size_t> ends_;
  std::vector<Occurrence> found_;
  std::vector<size_t> earliest_end_;
};

// Whether the words strictly between the windows say a restart cue.
bool cued_between(const CueIndex& cues, const Window& a, const Window& b) {
  // Windows that adjoin, such as 0..7 and 8..15, have no words between them; without the first
  // test the range passed on would be reversed.
  return a.end + 1 < b.start && cues.holds_cue(a.end + 1, b.start - 1);
}

// The pause from the end of word `before` to the start of word `after`, 0 when
// they overlap.
std::expected<Rational, RationalError> pause_between(std::span<const SourceWord> words,
                                                     size_t before, size_t after) {
  auto gap = rational_checked_sub(words[after].start, words[before].end);
  if (!gap) return std::unexpected(gap.error());
  return gap->value_or(Rational{0, 1});
}

// Whether the pause between the words exceeds the limit. Times on one
// denominator, as a transcript's usually are, compare without reducing (their
// difference always fits); others go through the exact subtraction and its
// overflow error.
std::expected<bool, RationalError> pause_exceeds(std::span<const SourceWord> words, size_t before,
                                                 size_t after, const Rational& limit) {
  const Rational& end = words[before].end;
  const Rational& start = words[after].start;
  if (end.den == start.den) {
    const i128 difference = static_cast<i128>(start.num) - end.num;
    if (difference <= 0) return false;  // a pause of 0 exceeds no limit
    // Cross-multiplied instead of divided: against a limit of 45/1, a difference of 46000 on
    // denominator 1000 gives 46000 * 1 > 45 * 1000.
    return difference * limit.den > static_cast<i128>(limit.num) * end.den;
  }
  auto gap = pause_between(words, before, after);
  if (!gap) return std::unexpected(gap.error());
  return limit < *gap;
}

bool overlaps(const Span& s, const Window& w) {
  return s.start <= w.end && s.end >= w.start;
}

// Widens only the first span the window overlaps, so spans of a group may come to overlap each
// other. group_takes reads just their lowest start and highest end.
void merge_span(std::vector<Span>& spans, const Window& w) {
  const auto hit = std::ranges::find_if(spans, [&](const Span& s) { return overlaps(s, w); });
  if (hit == spans.end()) {
    spans.push_back({w.start, w.end});
  } else {
    *hit = {std::min(hit->start, w.start), std::max(hit->end, w.end)};
  }
}

// The pair joins the first group that either window touches, or starts a new one. Window a must
// lie before b, or the unsigned distance of their starts would wrap. Distances 8 and 16 in one
// group leave a period of 8.
void group_pair(std::vector<CandidateGroup>& groups, const Window& a, const Window& b,
                double similarity, bool cued) {
  const auto group = std::ranges::find_if(groups, [&](const CandidateGroup& g) {
    return std::ranges::any_of(g.spans,
                               [&](const Span& s) { return overlaps(s, a) || overlaps(s, b); });
  });
  if (group == groups.end()) {
    groups.push_back({{{a.start, a.end}, {b.start, b.end}}, similarity, cued, b.start - a.start});
    return;
  }
  merge_span(group->spans, a);
  merge_span(group->spans, b);
  group->best = std::max(group->best, similarity);
  group->cued = group->cued || cued;
  group->period = std::min(group->period, b.start - a.start);
}

// The pairs of windows within the gap and similar enough, grouped.
std::expected<std::vector<CandidateGroup>, RationalError> candidate_groups(
    std::span<const std::string> tokens, std::span<const SourceWord> words,
    const TakeDetectOptions& options, PairScan scan) {
  const std::vector<Window> windows = windows_of(token_ids(tokens), options.window, options.step);
  const CueIndex cues(tokens);
  std::vector<CandidateGroup> groups;
  for (size_t ai = 0; ai < windows.size(); ++ai) {
    const Window& a = windows[ai];
    for (size_t bi = ai + 1; bi < windows.size(); ++bi) {
      const Window& b = windows[bi];
      if (a.end >= b.start) continue;
      auto too_far = pause_exceeds(words, a.end, b.start, options.max_gap);
      if (!too_far) return std::unexpected(too_far.error());
      if (*too_far) {
        // Later windows start later still, so their pauses are longer too.
        if (scan == PairScan::StopAtMaxGap) break;
        continue;
      }
      // With a limit of 0.5 and a bonus of 0.15, a pair at 0.36 can still pass if a cue is found,
      // at 0.51, while one at 0.34 cannot.
      const double shared = jaccard(a.words, b.words);
      // Whether a cue lies between matters only where it could decide or mark
      // the pair.
      if (shared + options.cue_bonus < options.min_similarity) continue;
      const bool cued = cued_between(cues, a, b);
      const double similarity = cued ? shared + options.cue_bonus : shared;
      if (similarity < options.min_similarity) continue;
      group_pair(groups, a, b, similarity, cued);
    }
  }
  return groups;
}

// The takes of one candidate group, or none when they do not settle.
std::expected<std::optional<TakeGroup>, RationalError> group_takes(
    const CandidateGroup& group, std::span<const std::string> tokens,
    std::span<const WordView> views, std::span<const SourceWord> words,
    const TakeDetectOptions& options) {
  const auto last = static_cast<int64_t>(tokens.size()) - 1;
  const auto step = static_cast<int64_t>(options.step);
  int64_t lo = std::numeric_limits<int64_t>::max();
  int64_t top = 0;
  for (const Span& s : group.spans) {
    lo = std::min(lo, static_cast<int64_t>(s.start));
    top = std::max(top, static_cast<int64_t>(s.end));
  }
  const int64_t hi = std::min(top, last);
  const auto p = static_cast<int64_t>(group.period);
  if (p == 0 || lo + p > last) return std::nullopt;

  // The split lies k words before the expected second start lo + p, which leaves room for a
  // delivery that begins a little early; the cap at p - 1 keeps the first range from being empty.
  // With lo 0, p 8 and step 2, tokens 0..5 are aligned with 6..22, and an exact eight-word repeat
  // matches 0..5 with 8..13.
  const int64_t k = std::min(p - 1, step);
  const TokenAlignment first =
      align_token_ranges(tokens, std::max<int64_t>(lo - step, 0), lo + p - k - 1, lo + p - k,
                         std::min(last, lo + 3 * p - k));
  if (first.b_start <= first.a_start || first.score == 0) return std::nullopt;
  // The distance between the matched starts replaces the estimate p, here 8 - 0 = 8. reach adds
  // half of it, 12 in all, so that a longer repeat or one after a few other words still fits.
  const int64_t len = first.b_start - first.a_start;
  const int64_t reach = len + len / 2;
  // Aligns the whole stretch before the second start with what follows. Only the first take's
  // bounds are read from it; the loop below finds the later takes, the second included.
  const TokenAlignment second =
      align_token_ranges(tokens, first.a_start, first.b_start - 1, first.b_start,
                         std::min(last, first.b_start + reach));
  if (second.score < kTakeAcceptance) return std::nullopt;

  struct Range {
    int64_t start;
    int64_t end;
  };
  const Range first_take{std::min(second.a_start, first.a_start), second.a_end};
  std::vector<Range> takes = {first_take};
  double extra = 0;
  // Each later take is aligned with the first one, so small differences do not add up from take to
  // take. A passing score means some token matched, so b_end is at least next and the loop moves
  // on.
  while (true) {
    const int64_t next = takes.back().end + 1;
    if (next > hi) break;
    const TokenAlignment again = align_token_ranges(tokens, first_take.start, first_take.end, next,
                                                    std::min(last, next + reach));
    if (again.score < kTakeAcceptance) break;
    // The pause runs from the last word of one take to the first of the next, so words spoken
    // between them, such as a cue, count towards it.
    auto too_far = pause_exceeds(words, static_cast<size_t>(takes.back().end),
                                 static_cast<size_t>(again.b_start), options.max_gap);
    if (!too_far) return std::unexpected(too_far.error());
    if (*too_far) break;
    takes.push_back({again.b_start, again.b_end});
    extra = std::max(extra, again.score);
  }
  if (takes.size() < 2) return std::nullopt;

  TakeGroup result;
  for (const Range& take : takes) {
    result.takes.push_back(take_from_word_range(views, words, static_cast<size_t>(take.start),
                                                static_cast<size_t>(take.end)));
  }
  // best can exceed 1, as two equal windows with a cue between them reach 1.15 by default; the
  // clamp holds the result at 1000.
  const double score = std::clamp(std::max(group.best, extra), 0.0, 1.0);
  result.score_permille = static_cast<int64_t>(std::round(score * 1000));
  result.cued = group.cued;
  return result;
}

}  // namespace

TakeDetectOptions take_detect_options(std::optional<uint32_t> max_gap_secs,
                                      std::optional<uint32_t> min_similarity_permille) {
  TakeDetectOptions options;
  options.max_gap = Rational{max_gap_secs.value_or(45), 1};
  options.min_similarity =
      min_similarity_permille ? static_cast<double>(*min_similarity_permille) / 1000 : 0.5;
  return options;
}

std::string keep_alphanumeric_and_space(std::string_view text) {
  return lowercase_text(keep_alphanumeric_and_white_space(text));
}

std::vector<std::string> retake_tokens(std::span<const WordView> views) {
  std::vector<std::string> tokens;
  tokens.reserve(views.size());
  // A view of punctuation alone gives an empty token, which must stay in the list so that
  // positions keep matching those of the views.
  for (const WordView& view : views) tokens.push_back(keep_alphanumeric_and_space(view.text));
  return tokens;
}

TokenAlignment align_token_ranges(std::span<const std::string> tokens, int64_t a0, int64_t a1,
                                  int64_t b0, int64_t b1) {
  const TokenAlignment nothing{a0, a1, b0, b1, 0};
  const int64_t len_a = a1 - a0 + 1;
  const int64_t len_b = b1 - b0 + 1;
  if (len_a <= 0 || len_b <= 0) return nothing;
  const auto rows = static_cast<size_t>(len_a) + 1;
  const auto cols = static_cast<size_t>(len_b) + 1;
  std::vector<int64_t> h(rows * cols, 0);
  const auto at = [&](size_t i, size_t j) -> int64_t& { return h[i * cols + j]; };
  const auto match = [&](size_t i, size_t j) {
    return tokens[static_cast<size_t>(a0) + i - 1] == tokens[static_cast<size_t>(b0) + j - 1] ? 3
                                                                                              : -2;
  };
  int64_t best = 0;
  size_t best_i = 0;
  size_t best_j = 0;
  for (size_t i = 1; i < rows; ++i) {
    for (size_t j = 1; j < cols; ++j) {
      const int64_t value = std::max(
          {int64_t{0}, at(i - 1, j - 1) + match(i, j), at(i - 1, j) - 2, at(i, j - 1) - 2});
      at(i, j) = value;
      // The strict comparison keeps the first of equal maxima: the alignment that ends earliest in
      // a, then earliest in b.
      if (value > best) {
        best = value;
        best_i = i;
        best_j = j;
      }
    }
  }
  if (best == 0) return nothing;
  size_t i = best_i;
  size_t j = best_j;
  // Walks back from the best cell by asking which neighbour gave each value, pairing tokens before
  // taking gaps, until a 0 marks the start. The last branch needs no test, as only one source is
  // left.
  while (i > 0 && j > 0 && at(i, j) >= 1) {
    if (at(i, j) == at(i - 1, j - 1) + match(i, j)) {
      --i;
      --j;
    } else if (at(i, j) == at(i - 1, j) - 2) {
      --i;
    } else {
      --j;
    }
  }
  // A full match of the shorter range, at 3 per token, counts as 1. Five tokens against six with a
  // run of four equal ones give 12 / 15 = 0.8.
  const double scale = static_cast<double>(std::max<int64_t>(1, 3 * std::min(len_a, len_b)));
  // i and j stop one cell before the first aligned token, and cell n stands for token n - 1, so
  // only the ends subtract 1.
  return {a0 + static_cast<int64_t>(i), a0 + static_cast<int64_t>(best_i) - 1,
          b0 + static_cast<int64_t>(j), b0 + static_cast<int64_t>(best_j) - 1,
          std::min(1.0, static_cast<double>(best) / scale)};
}

Take take_from_word_range(std::span<const WordView> views, std::span<const SourceWord> words,
                          size_t first, size_t last) {
  const auto taken = views.subspan(first, last - first + 1);
  Take take;
  take.words = span_word_ids(views, first, taken.size());
  take.seq = taken.front().seq;
  take.source = words[first].start;
  for (const WordView& view : taken) {
    if (!take.text.empty()) take.text += ' ';
    take.text += view.text;
  }
  take.status = combined_word_status(taken);
  return take;
}

std::expected<std::vector<TakeGroup>, RationalError> detect_takes_scanning(
    const SourceTranscript& source, const EditState& state, const TakeDetectOptions& options,
    PairScan scan) {
  auto views = word_views_with_default_fillers(source, state);
  if (!views) return std::vector<TakeGroup>{};
  const size_t n = views->size();
  // Two windows that do not overlap need 2 * window words. A step of 0 is turned away here because
  // windows_of could not advance.
  if (options.window == 0 || options.step == 0 || n < 2 * size_t{options.window}) {
    return std::vector<TakeGroup>{};
  }
  const std::vector<std::string> tokens = retake_tokens(*views);
  // The quick walk needs word starts that never fall back.
  if (!std::ranges::is_sorted(source.words, RationalLess{}, &SourceWord::start)) {
    scan = PairScan::AllPairs;
  }
  auto candidates = candidate_groups(tokens, source.words, options, scan);
  if (!candidates) return std::unexpected(candidates.error());
  std::vector<TakeGroup> groups;
  for (const CandidateGroup& candidate : *candidates) {
    auto group = group_takes(candidate, tokens, *views, source.words, options);
    if (!group) return std::unexpected(group.error());
    if (*group) groups.push_back(std::move(**group));
  }
  std::ranges::stable_sort(groups, {}, [](const TakeGroup& g) { return g.takes.front().seq; });
  return groups;
}

std::expected<std::vector<TakeGroup>, RationalError> detect_takes(
    const SourceTranscript& source, const EditState& state, const TakeDetectOptions& options) {
  return detect_takes_scanning(source, state, options, PairScan::StopAtMaxGap);
}

std::vector<Command> strike_takes(const SourceTranscript& source, const EditState& state,
                                  const std::vector<std::vector<WordId>>& takes, uint64_t keeper) {
  if (keeper >= takes.size()) return {};
  std::set<WordId> cut;
  // Without views the set stays empty, so nothing is restored and the takes are handed on as
  // uncut.
  if (auto views = word_views_with_default_fillers(source, state)) {
    const std::vector<WordId> ids = cut_word_ids(*views);
    cut.insert(ids.begin(), ids.end());
  }
  std::vector<Command> commands;
  const std::vector<WordId>& kept = takes[keeper];
  const bool kept_has_cut = std::ranges::any_of(kept, [&](WordId id) { return cut.contains(id); });
  if (kept_has_cut) {
    // One cut word is enough to restore the keeper's whole span. The restore comes first in the
    // list, while the strikes are still worked out from the cuts before it.
    if (auto span = span_of_word_ids(kept, source.words)) {
      commands.emplace_back(StructuralCommand{RestoreStrike{*span}});
    }
  }
  std::vector<Command> strikes =
      strike_commands_for_takes(takes, static_cast<size_t>(keeper), cut, source.words);
  commands.insert(commands.end(), std::make_move_iterator(strikes.begin()),
                  std::make_move_iterator(strikes.end()));
  return commands;
}

}  // namespace vc
