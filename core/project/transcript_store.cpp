/*
 * Turns a recogniser's words into stored rows that cover a source's time axis without overlap, and
 * later swaps the speakers attached to those words. A transcription pass cleans the words, derives
 * the gaps and checks the tiling in memory, and begins its transaction only after that, so a
 * rejected transcript leaves the stored one as it was. A speaker pass reads the stored words in a
 * fixed order, pairs them by position with the new indices, decides which labels carry over and
 * then rewrites the speaker rows. Both passes turn speaker indices into row ids through
 * insert_speakers, and both return before the commit when a statement fails.
 */
#include "core/project/transcript_store.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

#include "core/edit/content_items.h"
#include "core/edit/text_keys.h"
#include "core/project/undo_log.h"
#include "core/time/time_range.h"

namespace vc {
namespace {

// Expanded from the same list as the enum, so a kind's numeric value is the position of its text.
constexpr std::array<std::string_view, kTranscriptPersistErrorKindCount> kErrorTexts = {
#define VC_TRANSCRIPT_PERSIST_ERROR_TEXT(name, text) text,
    VC_TRANSCRIPT_PERSIST_ERRORS(VC_TRANSCRIPT_PERSIST_ERROR_TEXT)
#undef VC_TRANSCRIPT_PERSIST_ERROR_TEXT
};

// Corrections are found through the words table, so their statement has to run while the source's
// words still exist.
constexpr std::array<std::string_view, 4> kDeleteTranscript = {
    "DELETE FROM corrections WHERE word_id IN (SELECT word_id FROM words WHERE source_id = ?1)",
    "DELETE FROM words WHERE source_id = ?1",
    "DELETE FROM speakers WHERE source_id = ?1",
    "DELETE FROM non_speech_regions WHERE source_id = ?1",
};
constexpr std::string_view kInsertSpeaker =
    "INSERT INTO speakers (source_id, label) VALUES (?1, ?2)";
constexpr std::string_view kInsertWord =
    "INSERT INTO words (source_id, seq, text, start_num, start_den, end_num, end_den, speaker_id) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
constexpr std::string_view kInsertRegion =
    "INSERT INTO non_speech_regions (source_id, kind, start_num, start_den, end_num, end_den) "
    "VALUES (?1, 'no_speech', ?2, ?3, ?4, ?5)";
// The order is part of the contract with write_speaker_assignment, which matches indices to these
// rows by position; word_id settles rows with equal seq.
constexpr std::string_view kSpeakerMapWords =
    "SELECT word_id, speaker_id FROM words WHERE source_id = ?1 ORDER BY seq, word_id";
constexpr std::string_view kSpeakerMapLabels =
    "SELECT speaker_id, label FROM speakers WHERE source_id = ?1";
constexpr std::string_view kClearWordSpeakers =
    "UPDATE words SET speaker_id = NULL WHERE source_id = ?1";
constexpr std::string_view kDeleteSpeakers = "DELETE FROM speakers WHERE source_id = ?1";
constexpr std::string_view kSetWordSpeaker = "UPDATE words SET speaker_id = ?2 WHERE word_id = ?1";
constexpr std::string_view kWordSpeakers =
    "SELECT word_id, speaker_id FROM words WHERE source_id = ?1 AND speaker_id IS NOT NULL";
constexpr std::string_view kRenameSpeaker = "UPDATE speakers SET label = ?2 WHERE speaker_id = ?1";

constexpr std::string_view kDefaultLabelPrefix = "Speaker ";
constexpr std::string_view kAutoLanguage = "auto";

Rational reduced(const Rational& t) {
  return rational_reduce(t.num, t.den);
}

// The rank counts from 0 and the label from 1, so rank 0 gives "Speaker 1".
std::string default_speaker_label(size_t rank) {
  return fmt::format("{}{}", kDefaultLabelPrefix, rank + 1);
}

// Steps 1-3 of a replacement: words of positive length by start, each starting
// no earlier than the previous one's end; one wholly covered is dropped.
std::vector<RecognizedWord> retained_words(std::span<const RecognizedWord> words) {
  std::vector<RecognizedWord> sorted;
  sorted.reserve(words.size());
  for (const RecognizedWord& word : words) {
    // Drops words of zero length and words whose end lies before their start.
    if (word.start < word.end) {
      sorted.push_back(word);
      sorted.back().start = reduced(word.start);
      sorted.back().end = reduced(word.end);
    }
  }
  // The sort is stable so that of two words with the same start the one given first keeps its
  // place. With [0, 2) and then [0, 3), the first stays whole and the second is trimmed to [2, 3).
  std::ranges::stable_sort(
      sorted, [](const RecognizedWord& a, const RecognizedWord& b) { return a.start < b.start; });
  std::vector<RecognizedWord> retained;
  retained.reserve(sorted.size());
  // Starting at 0 also trims a word that begins before 0, and drops one that ends at or before it.
  Rational previous_end{0, 1};
  for (RecognizedWord& word : sorted) {
    // Given [0, 2), [1, 3) and [1, 2), the second becomes [2, 3) and moves previous_end to 3; the
    // third would then run from 3 to 2, so it is dropped. A trimmed word keeps its text and
    // speaker.
    word.start = std::max(word.start, previous_end);
    if (word.start < word.end) {
      previous_end = word.end;
      retained.push_back(std::move(word));
    }
  }
  return retained;
}

// The spans of [0, total) between the words.
std::expected<std::vector<TimeRange>, TranscriptPersistError> gaps_between(
    const std::vector<RecognizedWord>& words, const Rational& total) {
  std::vector<TimeRange> gaps;
  // The cursor is the end of the time covered so far. Words [1, 2) and [2, 4) with a total of 5
  // give the gaps [0, 1) and [4, 5).
  Rational cursor{0, 1};
  auto add_gap = [&](const Rational& end) -> std::expected<void, TranscriptPersistError> {
    // Touching words leave nothing between them, which is a success without a gap and not an
    // error.
    if (!(cursor < end)) return {};
    auto gap = time_range_new(cursor, end);
    if (!gap) return std::unexpected(transcript_not_tiled(invalid_range_text(gap.error())));
    gaps.push_back(*gap);
    return {};
  };
  for (const RecognizedWord& word : words) {
    if (auto added = add_gap(word.start); !added) return std::unexpected(added.error());
    cursor = word.end;
  }
  // Closes the axis after the last word; it adds nothing when that word ends exactly at the total.
  // Without words it yields one gap over the whole total.
  if (auto added = add_gap(total); !added) return std::unexpected(added.error());
  return gaps;
}

// The invariant every stored transcript keeps, checked before it is written.
std::expected<void, TranscriptPersistError> check_tiling(const std::vector<RecognizedWord>& words,
                                                         const std::vector<TimeRange>& gaps,
                                                         const Rational& total) {
  // Only the times are copied, as tiling depends on nothing else. The content items built from
  // them are discarded; what counts is whether building them succeeds.
  std::vector<SourceWord> spans;
  spans.reserve(words.size());
  for (const RecognizedWord& word : words) {
    SourceWord& span = spans.emplace_back();
    span.start = word.start;
    span.end = word.end;
  }
  std::vector<NonSpeechRegion> regions;
  regions.reserve(gaps.size());
  for (const TimeRange& gap : gaps) regions.push_back({gap.start, gap.end});
  auto checked = content_items_from_transcript(total, std::move(spans), std::move(regions));
  if (!checked) return std::unexpected(transcript_not_tiled(content_error_text(checked.error())));
  return {};
}

SqliteResult<void> insert_words(SqliteConnection& connection, SourceId source_id,
                                const std::vector<RecognizedWord>& words,
                                const std::map<uint32_t, SpeakerId>& speaker_ids) {
  auto insert = connection.prepare_cached(kInsertWord);
  if (!insert) return std::unexpected(insert.error());
  // Numbers the words from 0 in the order given, which persist_transcript has made the order of
  // their starts.
  int64_t seq = 0;
  for (const RecognizedWord& word : words) {
    std::optional<SpeakerId> speaker_id;
    // The map must hold each index the words use, or at() throws. insert_default_speakers builds
    // it from the same words, which guarantees that.
    if (word.speaker) speaker_id = speaker_ids.at(*word.speaker);
    auto bound = insert->bind_all(source_id, seq++, std::string_view(word.text), word.start.num,
                                  word.start.den, word.end.num, word.end.den, speaker_id);
    if (!bound) return bound;
    if (auto ran = insert->run(); !ran) return ran;
  }
  return {};
}

SqliteResult<void> insert_regions(SqliteConnection& connection, SourceId source_id,
                                  const std::vector<TimeRange>& gaps) {
  auto insert = connection.prepare_cached(kInsertRegion);
  if (!insert) return std::unexpected(insert.error());
  for (const TimeRange& gap : gaps) {
    auto bound =
        insert->bind_all(source_id, gap.start.num, gap.start.den, gap.end.num, gap.end.den);
    if (!bound) return bound;
    if (auto ran = insert->run(); !ran) return ran;
  }
  return {};
}

// One speaker row per index in ascending order, with the label of each.
SqliteResult<std::map<uint32_t, SpeakerId>> insert_speakers(
    SqliteConnection& connection, SourceId source_id, std::span<const uint32_t> indices,
    const std::map<uint32_t, std::string>& labels) {
  std::map<uint32_t, SpeakerId> speaker_ids;
  if (indices.empty()) return speaker_ids;
  auto insert = connection.prepare_cached(kInsertSpeaker);
  if (!insert) return std::unexpected(insert.error());
  for (size_t rank = 0; rank < indices.size(); ++rank) {
    auto inherited = labels.find(indices[rank]);
    // The rank advances past inherited labels too. For indices 3, 7 and 9 where only 3 inherits
    // "Host", the rows are "Host", "Speaker 2" and "Speaker 3".
    const std::string label =
        inherited != labels.end() ? inherited->second : default_speaker_label(rank);
    if (auto bound = insert->bind_all(source_id, std::string_view(label)); !bound) {
      return std::unexpected(bound.error());
    }
    if (auto ran = insert->run(); !ran) return std::unexpected(ran.error());
    // SQLite reports the latest insert on the connection, so the id must be read before another
    // row is inserted.
    speaker_ids[indices[rank]] = sqlite3_last_insert_rowid(connection.handle());
  }
  return speaker_ids;
}

// Drops the empty entries and returns the rest ascending: 2, none, 0, 2 gives 0, 2. The sort has
// to come first because unique removes only neighbouring duplicates. The position of an index in
// the result is its rank for default labels.
template <class Index>
std::vector<uint32_t> sorted_distinct(const Index& indices) {
  std::vector<uint32_t> out;
  for (const std::optional<uint32_t>& index : indices) {
    if (index) out.push_back(*index);
  }
  std::ranges::sort(out);
  const auto [first, last] = std::ranges::unique(out);
  out.erase(first, last);
  return out;
}

struct SpeakerMapWordRow {
  WordId word_id = 0;
  std::optional<SpeakerId> speaker_id;
};

SpeakerMapWordRow read_speaker_map_word_row(const SqliteStatement& statement) {
  SpeakerMapWordRow row{statement.column_int64(0), std::nullopt};
  // NULL is tested apart because SQLite reads it as the integer 0, which would pass for a speaker
  // id.
  if (!statement.column_is_null(1)) row.speaker_id = statement.column_int64(1);
  return row;
}

// The label is copied into a string because SQLite's column text does not outlive the next step of
// the statement.
std::pair<SpeakerId, std::string> read_speaker_map_label_row(const SqliteStatement& statement) {
  return {statement.column_int64(0), std::string(statement.column_text(1))};
}

// Every row of the source's query, read by `read_row`; a failing row ends it.
template <class ReadRow>
auto read_source_rows(SqliteConnection& connection, std::string_view sql, SourceId source_id,
                      ReadRow read_row)
    -> SqliteResult<std::vector<decltype(read_row(std::declval<const SqliteStatement&>()))>> {
  std::vector<decltype(read_row(std::declval<const SqliteStatement&>()))> rows;
  auto statement = connection.prepare_cached(sql);
  if (!statement) return std::unexpected(statement.error());
  if (auto bound = statement->bind(1, source_id); !bound) return std::unexpected(bound.error());
  while (true) {
    // A step has three outcomes: an error, false once the rows are used up, or true with a row to
    // read. Rows already collected are given up on an error.
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return rows;
    rows.push_back(read_row(*statement));
  }
}

SqliteResult<void> assign_speakers(SqliteConnection& connection, SourceId source_id,
                                   const std::vector<SpeakerMapWordRow>& words,
                                   std::span<const std::optional<uint32_t>> assignment,
                                   std::span<const uint32_t> indices,
                                   const std::map<uint32_t, std::string>& inherited) {
  // The words let go of their speakers first, so that no word names a speaker row when the rows
  // are deleted.
  if (auto cleared = execute_cached(connection, kClearWordSpeakers, source_id); !cleared) {
    return std::unexpected(cleared.error());
  }
  if (auto deleted = execute_cached(connection, kDeleteSpeakers, source_id); !deleted) {
    return std::unexpected(deleted.error());
  }
  auto speaker_ids = insert_speakers(connection, source_id, indices, inherited);
  if (!speaker_ids) return std::unexpected(speaker_ids.error());
  auto update = connection.prepare_cached(kSetWordSpeaker);
  if (!update) return std::unexpected(update.error());
  for (size_t i = 0; i < words.size(); ++i) {
    // A word without an index needs no update, as the clearing above already left it without a
    // speaker. Indexing by i relies on the caller having checked that both lists have the same
    // length.
    if (!assignment[i]) continue;
    if (auto bound = update->bind_all(words[i].word_id, speaker_ids->at(*assignment[i])); !bound) {
      return bound;
    }
    if (auto ran = update->run(); !ran) return ran;
  }
  return {};
}

// The value whose count is the largest above 0, when no other value has it.
template <class Key>
std::optional<Key> unique_best(const std::map<Key, uint64_t>& counts) {
  std::optional<Key> best;
  uint64_t best_count = 0;
  bool tied = false;
  for (const auto& [key, count] : counts) {
    // A larger count also cancels an earlier tie: counts 3, 3, 5 give the third key, while 3, 5, 5
    // give none. An empty map gives none as well.
    if (count > best_count) {
      best = key;
      best_count = count;
      tied = false;
    } else if (count == best_count && count > 0) {
      tied = true;
    }
  }
  if (tied) return std::nullopt;
  return best;
}

// Trimmed and lower-cased; none when nothing or "auto" is left.
std::optional<std::string> normalized_language(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::string code = lowercase_text(trim_white_space(*text));
  // The comparison comes after trimming and lower-casing, so " AUTO " counts as absent too.
  if (code.empty() || code == kAutoLanguage) return std::nullopt;
  return code;
}

}  // namespace

// Being implicit, this lets the functions here pass a SqliteError straight to std::unexpected and
// still return their own error type.
TranscriptPersistError::TranscriptPersistError(const SqliteError& error)
    : kind(TranscriptPersistErrorKind::Sqlite), sqlite(error) {}

// All four arguments are passed whatever the kind, since fmt ignores named arguments that a text
// does not use. The text is chosen at run time and so is not checked by the compiler: a
// placeholder with a name not listed here would throw when the error is formatted.
std::string TranscriptPersistError::text() const {
  return fmt::format(fmt::runtime(kErrorTexts[static_cast<size_t>(kind)]),
                     fmt::arg("reason", reason), fmt::arg("assigned", assigned),
                     fmt::arg("stored", stored), fmt::arg("message", sqlite.message));
}

TranscriptPersistError transcript_not_tiled(std::string reason) {
  TranscriptPersistError error;
  error.kind = TranscriptPersistErrorKind::NotTiled;
  error.reason = std::move(reason);
  return error;
}

TranscriptPersistError transcript_changed(uint64_t assigned, uint64_t stored) {
  TranscriptPersistError error;
  error.kind = TranscriptPersistErrorKind::TranscriptChanged;
  error.assigned = assigned;
  error.stored = stored;
  return error;
}

std::expected<PersistedTranscript, TranscriptPersistError> persist_transcript(
    Project& project, SourceId source_id, std::span<const RecognizedWord> words,
    const Rational& duration) {
  SqliteConnection& connection = project.connection();
  const std::vector<RecognizedWord> retained = retained_words(words);
  // An empty result still replaces the old transcript and clears the edit history. No region is
  // written even when the duration is positive, and both counts returned are 0.
  if (retained.empty()) {
    auto transaction = SqliteTransaction::begin(connection);
    if (!transaction) return std::unexpected(transaction.error());
    if (auto cleared = delete_source_transcript(connection, source_id); !cleared) {
      return std::unexpected(cleared.error());
    }
    if (auto cleared = clear_edit_history(connection); !cleared) {
      return std::unexpected(cleared.error());
    }
    if (auto committed = transaction->commit(); !committed) {
      return std::unexpected(committed.error());
    }
    return PersistedTranscript{};
  }

  // A word may end after the stated duration, and the axis then grows to hold it: a duration of 10
  // with a last end of 21/2 gives 21/2 and no trailing gap. Retained words do not overlap and are
  // in order, so the last one has the latest end.
  const Rational total = std::max(reduced(duration), retained.back().end);
  auto gaps = gaps_between(retained, total);
  if (!gaps) return std::unexpected(std::move(gaps.error()));
  if (auto tiled = check_tiling(retained, *gaps, total); !tiled) {
    return std::unexpected(std::move(tiled.error()));
  }

  auto transaction = SqliteTransaction::begin(connection);
  if (!transaction) return std::unexpected(transaction.error());
  // The deletion shares the transaction with the inserts, so the old transcript goes only if the
  // new one is committed.
  if (auto cleared = delete_source_transcript(connection, source_id); !cleared) {
    return std::unexpected(cleared.error());
  }
  if (auto cleared = clear_edit_history(connection); !cleared) {
    return std::unexpected(cleared.error());
  }
  // Speakers go in before the words, whose rows need the new speaker ids.
  auto speaker_ids = insert_default_speakers(connection, source_id, retained);
  if (!speaker_ids) return std::unexpected(speaker_ids.error());
  if (auto inserted = insert_words(connection, source_id, retained, *speaker_ids); !inserted) {
    return std::unexpected(inserted.error());
  }
  if (auto inserted = insert_regions(connection, source_id, *gaps); !inserted) {
    return std::unexpected(inserted.error());
  }
  if (auto committed = transaction->commit(); !committed) {
    return std::unexpected(committed.error());
  }
  // Counts the words kept after cleaning, which can be fewer than the words passed in.
  return PersistedTranscript{retained.size(), gaps->size()};
}

SqliteResult<void> delete_source_transcript(SqliteConnection& connection, SourceId source_id) {
  for (std::string_view sql : kDeleteTranscript) {
    if (auto deleted = execute_cached(connection, sql, source_id); !deleted) {
      return std::unexpected(deleted.error());
    }
  }
  return {};
}

SqliteResult<std::map<uint32_t, SpeakerId>> insert_default_speakers(
    SqliteConnection& connection, SourceId source_id, std::span<const RecognizedWord> words) {
  std::vector<std::optional<uint32_t>> indices;
  indices.reserve(words.size());
  for (const RecognizedWord& word : words) indices.push_back(word.speaker);
  // With no labels to inherit, each speaker gets the default label of its rank.
  return insert_speakers(connection, source_id, sorted_distinct(indices), {});
}

std::expected<SpeakerAssignmentCounts, TranscriptPersistError> write_speaker_assignment(
    Project& project, SourceId source_id, std::span<const std::optional<uint32_t>> assignment) {
  SqliteConnection& connection = project.connection();
  auto words = read_source_rows(connection, kSpeakerMapWords, source_id, read_speaker_map_word_row);
  if (!words) return std::unexpected(words.error());
  // Position is the only link between an index and its word, so unequal lengths cannot be paired.
  if (words->size() != assignment.size()) {
    return std::unexpected(transcript_changed(assignment.size(), words->size()));
  }
  if (words->empty()) return SpeakerAssignmentCounts{};

  // The old labels, like the old speaker of each word, must be read before assign_speakers deletes
  // the speaker rows they come from.
  auto label_rows =
      read_source_rows(connection, kSpeakerMapLabels, source_id, read_speaker_map_label_row);
  if (!label_rows) return std::unexpected(label_rows.error());
  const std::map<SpeakerId, std::string> labels(label_rows->begin(), label_rows->end());
  const std::vector<uint32_t> indices = sorted_distinct(assignment);
  std::vector<std::optional<SpeakerId>> previous;
  previous.reserve(words->size());
  for (const SpeakerMapWordRow& word : *words) previous.push_back(word.speaker_id);
  const std::map<uint32_t, std::string> inherited =
      carry_speaker_labels(previous, assignment, indices, labels);

  auto transaction = SqliteTransaction::begin(connection);
  if (!transaction) return std::unexpected(transaction.error());
  if (auto assigned =
          assign_speakers(connection, source_id, *words, assignment, indices, inherited);
      !assigned) {
    return std::unexpected(assigned.error());
  }
  if (auto committed = transaction->commit(); !committed) {
    return std::unexpected(committed.error());
  }
  // The first count covers all the words, including those assigned no speaker.
  return SpeakerAssignmentCounts{assignment.size(), indices.size(), inherited.size()};
}

std::map<uint32_t, std::string> carry_speaker_labels(
    std::span<const std::optional<SpeakerId>> previous_speakers,
    std::span<const std::optional<uint32_t>> assignment, std::span<const uint32_t> new_indices,
    const std::map<SpeakerId, std::string>& previous_labels) {
  // Counts all words the old speaker had, including those with no new index, so words that lost
  // their speaker weigh against a carry-over below.
  std::map<SpeakerId, uint64_t> old_words;
  std::map<uint32_t, std::map<SpeakerId, uint64_t>> overlap_by_new;
  std::map<SpeakerId, std::map<uint32_t, uint64_t>> overlap_by_old;
  for (size_t i = 0; i < previous_speakers.size() && i < assignment.size(); ++i) {
    if (!previous_speakers[i]) continue;
    const SpeakerId old_speaker = *previous_speakers[i];
    ++old_words[old_speaker];
    if (!assignment[i]) continue;
    // The two tables hold the same counts keyed from either side, and are filled together so that
    // a pair found in one is also in the other.
    ++overlap_by_new[*assignment[i]][old_speaker];
    ++overlap_by_old[old_speaker][*assignment[i]];
  }

  std::map<uint32_t, std::string> inherited;
  for (uint32_t index : new_indices) {
    auto counts = overlap_by_new.find(index);
    if (counts == overlap_by_new.end()) continue;
    const std::optional<SpeakerId> best_old = unique_best(counts->second);
    if (!best_old) continue;
    // The match must hold in both directions, which keeps one old label from going to two new
    // indices. A tie on the old speaker's side yields no value, which also differs from the index
    // and skips it.
    if (unique_best(overlap_by_old[*best_old]) != index) continue;
    auto label = previous_labels.find(*best_old);
    // Default labels are left to be dealt out again by rank. Were "Speaker 2" carried to the index
    // of rank 0, the index of rank 1 could receive the same label.
    if (label == previous_labels.end() || is_default_speaker_label(label->second)) continue;
    // Doubling avoids a division and keeps the majority strict. If the old speaker had 10 words, 5
    // shared ones fail because 10 <= 10, while 6 pass with 12 against 10.
    if (2 * counts->second.at(*best_old) <= old_words[*best_old]) continue;
    inherited[index] = label->second;
  }
  return inherited;
}

// The match is exact and case-sensitive: "Speaker 12" passes, "speaker 12" and "Speaker 1a" do
// not. A user who picks a name of this form has it treated as a default, so it is not carried to
// the next speaker pass.
bool is_default_speaker_label(std::string_view label) {
  if (!label.starts_with(kDefaultLabelPrefix)) return false;
  const std::string_view digits = label.substr(kDefaultLabelPrefix.size());
  // The emptiness test is needed because all_of is true for an empty range, which would let a bare
  // "Speaker " through.
  return !digits.empty() &&
         std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
}

SqliteResult<std::map<WordId, SpeakerId>> list_word_speakers(Project& project, SourceId source_id) {
  auto rows = read_source_rows(
      project.connection(), kWordSpeakers, source_id, [](const SqliteStatement& statement) {
        // The query already leaves out words with a NULL speaker, so both columns can be read
        // without a null test. Words without a speaker are simply missing from the map.
        return std::pair<WordId, SpeakerId>{statement.column_int64(0), statement.column_int64(1)};
      });
  if (!rows) return std::unexpected(rows.error());
  return std::map<WordId, SpeakerId>(rows->begin(), rows->end());
}

SqliteResult<int64_t> rename_speaker(Project& project, SpeakerId speaker_id,
                                     std::string_view label) {
  return execute_cached(project.connection(), kRenameSpeaker, speaker_id, label);
}

std::optional<ProjectLanguage> choose_project_language(
    std::optional<std::string_view> requested, std::optional<std::string_view> detected,
    const std::optional<ProjectLanguage>& stored) {
  // A usable request wins over whatever is stored, even an earlier explicit choice.
  if (std::optional<std::string> code = normalized_language(requested)) {
    return ProjectLanguage{std::move(*code), LanguageOrigin::Explicit};
  }
  // With "de" stored as explicit, a request of "auto" and "en" detected, the result is none and
  // "de" stays. Had "de" been stored as detected, "en" would replace it.
  if ((stored && stored->origin == LanguageOrigin::Explicit) || !detected) return std::nullopt;
  std::optional<std::string> code = normalized_language(detected);
  if (!code) return std::nullopt;
  return ProjectLanguage{std::move(*code), LanguageOrigin::Detected};
}

// Uses the same normalisation as choose_project_language, so " EN " becomes "en" by either route.
std::optional<std::string> parse_project_language_code(std::string_view code) {
  return normalized_language(code);
}

}  // namespace vc
