/*
 * Searches a transcript for each phrase of a merged list and reduces the matches to a report of
 * present, struck or missing. check_disclosure gathers the candidates phrase by phrase,
 * accepted_candidates sorts them and drops those whose words are already taken, and the survivors
 * become hits with times looked up by word id. The first kept hit decides the outcome and the
 * window test; a struck one decides only when no hit is kept. A candidate's phrase index is valid
 * only for the list built in the same call.
 */
#include "core/transcribe/disclosure.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/edit/text_keys.h"
#include "core/edit/word_view.h"
#include "core/transcribe/phrase_list.h"
#include "core/transcribe/search.h"

namespace vc {
namespace {

struct Candidate {
  SearchMatch match;
  size_t phrase = 0;  // index in the phrase list
};

// Earlier first; at one start the longer, then the phrase listed first.
bool comes_before(const Candidate& a, const Candidate& b) {
  if (a.match.seq != b.match.seq) return a.match.seq < b.match.seq;
  if (a.match.words.size() != b.match.words.size()) {
    return a.match.words.size() > b.match.words.size();
  }
  return a.phrase < b.phrase;
}

// Where the first occurrence starts, in source and programme time.
struct WordStarts {
  Rational source;
  Rational output;
};

// output <= within_secs, compared exactly.
bool starts_within(const Rational& output, uint32_t within_secs) {
  // A negative time or a denominator that is not positive counts as outside; the comparison below
  // holds only for a positive denominator.
  if (output.num < 0 || output.den <= 0) return false;
  // Multiplying by the denominator avoids a rounding division, and the casts come first so that
  // the product is formed in the wide type: 61/1 against a window of 60 gives 61 <= 60, false.
  return static_cast<i128>(output.num) <= static_cast<i128>(within_secs) * output.den;
}

// The candidates left once a candidate sharing a word with an accepted one is
// dropped, in the order of comes_before.
std::vector<Candidate> accepted_candidates(std::vector<Candidate> candidates) {
  std::stable_sort(candidates.begin(), candidates.end(), comes_before);
  std::unordered_set<WordId> claimed;
  std::vector<Candidate> accepted;
  for (Candidate& candidate : candidates) {
    // With words 1 to 4 claimed by "this video is sponsored", "sponsored by" on words 4 and 5
    // clashes at word 4. It is dropped whole and claims nothing, so word 5 stays free.
    const bool clashes =
        std::ranges::any_of(candidate.match.words, [&](WordId id) { return claimed.contains(id); });
    if (clashes) continue;
    claimed.insert(candidate.match.words.begin(), candidate.match.words.end());
    accepted.push_back(std::move(candidate));
  }
  return accepted;
}

}  // namespace

std::vector<std::string> disclosure_phrase_list(std::span<const std::string> project_phrases) {
  std::vector<std::string> phrases;
  std::unordered_set<std::string> seen;  // lowercased
  const auto add = [&](std::string_view phrase) {
    const std::string_view trimmed = trim_white_space(phrase);
    if (trimmed.empty() || !seen.insert(lowercase_text(trimmed)).second) return;
    phrases.emplace_back(trimmed);
  };
  // Project phrases go in first, so their spelling beats a built-in duplicate and their lower
  // index wins a tie in comes_before.
  for (const std::string& phrase : project_phrases) add(phrase);
  for (const std::string_view phrase : kBuiltInDisclosurePhrases) add(phrase);
  return phrases;
}

std::optional<std::string> disclosure_phrases_setting(std::string_view text) {
  std::string joined;
  for (const std::string& piece : split_phrase_list(text)) {
    if (!joined.empty()) joined += ", ";
    joined += piece;
  }
  if (joined.empty()) return std::nullopt;
  return joined;
}

std::expected<DisclosureReport, RationalError> check_disclosure(
    const SourceTranscript& source, const EditState& state,
    std::span<const std::string> project_phrases, uint32_t within_secs) {
  const std::vector<std::string> phrases = disclosure_phrase_list(project_phrases);
  auto timings = word_timeline(source, edit_timeline(state));
  if (!timings) return std::unexpected(timings.error());
  std::unordered_map<WordId, WordStarts> starts;
  starts.reserve(timings->size());
  for (const WordTiming& timing : *timings) {
    starts.emplace(timing.id, WordStarts{timing.source.start, timing.output.start});
  }

  std::vector<Candidate> candidates;
  // Without views no candidate is gathered, and the report stays Missing instead of failing.
  if (const auto views = word_views_with_default_fillers(source, state)) {
    for (size_t i = 0; i < phrases.size(); ++i) {
      for (SearchMatch& match :
           search_word_views(*views, source.words, split_lowercase_words(phrases[i]))) {
        candidates.push_back({std::move(match), i});
      }
    }
  }

  DisclosureReport report;
  report.within_secs = within_secs;
  for (Candidate& candidate : accepted_candidates(std::move(candidates))) {
    PhraseHit hit;
    hit.phrase = phrases[candidate.phrase];
    hit.seq = candidate.match.seq;
    hit.intact = candidate.match.status == WordStatus::Kept;
    // A first word without a timing leaves the programme time at its default and takes the source
    // time from the match.
    if (const auto first = starts.find(candidate.match.words.front()); first != starts.end()) {
      hit.source = first->second.source;
      hit.output = first->second.output;
    } else {
      hit.source = candidate.match.at;
    }
    // The words are moved out last because the lookup above still reads their front.
    hit.words = std::move(candidate.match.words);
    report.hits.push_back(std::move(hit));
  }
  std::ranges::stable_sort(report.hits, {}, &PhraseHit::seq);

  const auto intact = std::ranges::find_if(report.hits, &PhraseHit::intact);
  if (intact != report.hits.end()) {
    report.outcome = DisclosureOutcome::Present;
    report.first = *intact;
    report.within = starts_within(intact->output, within_secs);
  } else if (!report.hits.empty()) {
    report.outcome = DisclosureOutcome::Struck;
    report.first = report.hits.front();
  }
  return report;
}

}  // namespace vc
