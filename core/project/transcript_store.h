// A source's transcript in the project file: its words, speakers and
// non-speech regions, replaced whole by each transcription pass, and its
// speakers replaced by each diarisation pass while the names a user gave
// survive. After a pass the words and no_speech regions tile
// [0, max(duration, end of the last word)); word ids are never reused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/edit/ids.h"
#include "core/project/project.h"
#include "core/project/settings.h"
#include "core/project/sqlite.h"
#include "core/time/rational.h"

namespace vc {

// One word as the recogniser gives it, in any order.
struct RecognizedWord {
  std::string text;
  std::optional<uint32_t> speaker;  // the recogniser's speaker index
  Rational start{};                 // source seconds
  Rational end{};
  bool operator==(const RecognizedWord&) const = default;
};

// kind, text. Placeholders name the fields the kind carries.
#define VC_TRANSCRIPT_PERSIST_ERRORS(X)                                            \
  X(NotTiled, "transcribed words do not tile the source axis: {reason}")           \
  X(TranscriptChanged,                                                             \
    "speaker assignment covers {assigned} words but the transcript has {stored}; " \
    "it changed while the pass ran")                                               \
  X(Sqlite, "failed to write transcript: {message}")

enum class TranscriptPersistErrorKind : uint8_t {
#define VC_TRANSCRIPT_PERSIST_ERROR_ENUMERATOR(name, text) name,
  VC_TRANSCRIPT_PERSIST_ERRORS(VC_TRANSCRIPT_PERSIST_ERROR_ENUMERATOR)
#undef VC_TRANSCRIPT_PERSIST_ERROR_ENUMERATOR
};

inline constexpr size_t kTranscriptPersistErrorKindCount = 0
#define VC_TRANSCRIPT_PERSIST_ERROR_COUNT(name, text) +1
    VC_TRANSCRIPT_PERSIST_ERRORS(VC_TRANSCRIPT_PERSIST_ERROR_COUNT)
#undef VC_TRANSCRIPT_PERSIST_ERROR_COUNT
    ;

struct TranscriptPersistError {
  TranscriptPersistErrorKind kind = TranscriptPersistErrorKind::Sqlite;
  std::string reason;     // NotTiled
  uint64_t assigned = 0;  // TranscriptChanged
  uint64_t stored = 0;
  SqliteError sqlite;  // Sqlite

  TranscriptPersistError() = default;
  // Every failing SQLite call is the Sqlite kind.
  TranscriptPersistError(const SqliteError& error);  // NOLINT(google-explicit-constructor)

  // The Display text.
  std::string text() const;
  bool operator==(const TranscriptPersistError&) const = default;
};

TranscriptPersistError transcript_not_tiled(std::string reason);
TranscriptPersistError transcript_changed(uint64_t assigned, uint64_t stored);

struct PersistedTranscript {
  uint64_t word_count = 0;
  uint64_t non_speech_count = 0;  // no_speech regions written
  bool operator==(const PersistedTranscript&) const = default;
};

// Replaces the source's words, corrections, speakers and regions in one
// transaction, and clears the edit history there too: its steps name the old
// word ids, so replaying them over the new words would fail or edit the wrong
// words. Within it words of no length are dropped, the rest sorted by start, an
// overlapping word trimmed at its start and one inside an earlier word dropped;
// the gaps between them up to max(duration, last end) become no_speech
// regions. Without a word left, nothing is inserted.
[[nodiscard]] std::expected<PersistedTranscript, TranscriptPersistError> persist_transcript(
    Project& project, SourceId source_id, std::span<const RecognizedWord> words,
    const Rational& duration);

// Deletes the source's corrections, words, speakers and regions, in that order
// (corrections name words, words name speakers). Opens no transaction of its
// own and stops at the first failing statement.
[[nodiscard]] SqliteResult<void> delete_source_transcript(SqliteConnection& connection,
                                                          SourceId source_id);

// Inside the caller's transaction: one speaker per distinct index of the words,
// in ascending order, labelled "Speaker 1", "Speaker 2", ... by rank; the new
// speaker id of each index.
[[nodiscard]] SqliteResult<std::map<uint32_t, SpeakerId>> insert_default_speakers(
    SqliteConnection& connection, SourceId source_id, std::span<const RecognizedWord> words);

struct SpeakerAssignmentCounts {
  uint64_t word_count = 0;
  uint64_t speaker_count = 0;  // distinct indices
  uint64_t carried_labels = 0;
  bool operator==(const SpeakerAssignmentCounts&) const = default;
};

// One index (or none) per stored word of the source in (seq, word_id) order.
// Replaces the source's speakers in one transaction; a user's label passes to
// the new index that took most of its words (see carry_speaker_labels). An
// assignment of another length is TranscriptChanged, and nothing is written.
[[nodiscard]] std::expected<SpeakerAssignmentCounts, TranscriptPersistError>
write_speaker_assignment(Project& project, SourceId source_id,
                         std::span<const std::optional<uint32_t>> assignment);

// Which new index inherits which previous label. Index d inherits speaker c's
// label when c is d's unique best match and d is c's, more than half of c's
// words went to d, and c's label is a user's (not a default "Speaker <digits>").
[[nodiscard]] std::map<uint32_t, std::string> carry_speaker_labels(
    std::span<const std::optional<SpeakerId>> previous_speakers,
    std::span<const std::optional<uint32_t>> assignment, std::span<const uint32_t> new_indices,
    const std::map<SpeakerId, std::string>& previous_labels);

// "Speaker " and one or more ASCII digits: the label the system gave.
[[nodiscard]] bool is_default_speaker_label(std::string_view label);

// The speaker of each of the source's words that has one.
[[nodiscard]] SqliteResult<std::map<WordId, SpeakerId>> list_word_speakers(Project& project,
                                                                           SourceId source_id);

// The number of rows changed (0 or 1). The label is stored as given.
[[nodiscard]] SqliteResult<int64_t> rename_speaker(Project& project, SpeakerId speaker_id,
                                                   std::string_view label);

// The project language a transcription pass leaves: the requested language
// (explicit), else the detected one (detected) unless an explicit one is
// stored; none leaves the stored setting alone. "auto" and blank count as absent.
[[nodiscard]] std::optional<ProjectLanguage> choose_project_language(
    std::optional<std::string_view> requested, std::optional<std::string_view> detected,
    const std::optional<ProjectLanguage>& stored);

// The code trimmed and lower-cased (full Unicode); none when empty or "auto".
[[nodiscard]] std::optional<std::string> parse_project_language_code(std::string_view code);

}  // namespace vc
