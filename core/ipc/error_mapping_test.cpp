/*
 * Checks what callers see when a module's error crosses into ipc: the wire code's name and the
 * complete message. Most of the tests are tables whose rows build an error, pass it through the
 * overloaded `to_ipc_error` and state the expected pair; a shared helper then compares them. Edit
 * errors have a table of their own that also checks the text before mapping. One test provokes
 * real SQLite failures on a project file, and the last covers `map_error`, which carries a whole
 * result across rather than a bare error.
 */
#include "core/ipc/error_mapping.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/temp_dir_testing.h"
#include "core/playback/playback_engine.h"
#include "core/project/project.h"

namespace vc {
namespace {

using enum EditErrorKind;

// One row of the edit table. It keeps the error itself, not its mapped form, so the loop can check
// the error's own text first and then the mapping. The code is a view, which is sound because the
// rows give it string literals that live as long as the program.
struct EditErrorCase {
  EditError error;
  std::string text;
  std::string_view code;
};

// The expected text is written out by hand instead of being taken from `edit_error_text`, so a
// change of wording fails here even when the text and the mapper still agree with each other.
TEST(EditError, EveryCaseHasItsTextAndCode) {
  // Argument order matters for the reversed ranges: `ExportRangeReversed, 30, 12` passes the start
  // word and then the end word, while the message names end word 12 before start word 30. In the
  // zoom row the literal is split after the en dash's bytes because a hex escape takes every hex
  // digit that follows; unsplit, the "15" of "15%" would be read as part of the last byte.
  const std::vector<EditErrorCase> cases = {
      {edit_error(PointOutOfBounds, Rational{3, 2}),
       "point Rational { num: 3, den: 2 } is outside the open interval (0, duration)",
       "point_out_of_bounds"},
      {edit_error(RangeOutOfBounds), "range is outside [0, duration)", "range_out_of_bounds"},
      {edit_error(NoCutAt, Rational{5, 1}), "no cut boundary at Rational { num: 5, den: 1 }",
       "no_cut_at"},
      {edit_error(CutExists, Rational{0, 1}),
       "a cut boundary already exists at Rational { num: 0, den: 1 }", "cut_exists"},
      {edit_error(UnknownWord, 17), "word id WordId(17) is not in the source", "unknown_word"},
      {edit_error(EmptyWordList), "DeleteWords requires a non-empty word list", "empty_word_list"},
      {edit_error(RegionAlreadyRemoved), "the target region is already removed",
       "region_already_removed"},
      {edit_error(NothingToRestore), "the target region has no struck time to restore",
       "nothing_to_restore"},
      {edit_error(IllegalBoundaryMove),
       "boundary move would cross zero, the duration, or an adjacent boundary",
       "illegal_boundary_move"},
      {edit_error(NothingToClear, -5), "no correction to clear for word WordId(-5)",
       "nothing_to_clear"},
      {edit_error(UnknownChapter, -3), "no chapter with id -3", "invalid_command"},
      {edit_error(DuplicateChapter, 8), "chapter id 8 is already in use", "invalid_command"},
      {edit_error(UnknownExportRange, 0), "no clip with id 0", "invalid_command"},
      {edit_error(DuplicateExportRange, 12), "clip id 12 is already in use", "invalid_command"},
      {edit_error(ExportRangeReversed, 30, 12),
       "clip end word WordId(12) precedes its start word WordId(30)", "invalid_command"},
      {edit_error(UnknownLabel, 4), "no label with id 4", "invalid_command"},
      {edit_error(DuplicateLabel, 9223372036854775807),
       "label id 9223372036854775807 is already in use", "invalid_command"},
      {edit_error(LabelReversed, 2, 1),
       "label end word WordId(1) precedes its start word WordId(2)", "invalid_command"},
      {edit_error(NotOnTickGrid, Rational{1, 3}),
       "Rational { num: 1, den: 3 } s is not a whole number of ticks, so the timeline cannot "
       "hold it exactly",
       "off_tick_grid"},
      {edit_error(UnknownClip, 4), "no clip with id ClipId(4) on the timeline", "invalid_command"},
      {edit_error(ClipDisabled, 4),
       "clip ClipId(4) is disabled, so it has no edge on the output timeline", "invalid_command"},
      {edit_error(NoRollPoint, 4),
       "clip ClipId(4) has no playing clip after it, so no edit point to roll", "invalid_command"},
      {edit_error(EmptyClipList), "DeleteClips requires a non-empty clip list", "invalid_command"},
      {edit_error(IllegalMove), "a move must name a run of the list and land outside it",
       "invalid_command"},
      {edit_error(InvalidZoom),
       "a zoom must be 5\xE2\x80\x93"
       "15% with its anchor inside the frame",
       "invalid_command"},
      {edit_error(UnknownConnectedClip, 2),
       "no connected clip with id ConnectedClipId(2) on the timeline", "invalid_command"},
      {edit_error(DuplicateConnectedClip, 2),
       "connected clip id ConnectedClipId(2) is already in use", "invalid_command"},
      {edit_error(LaneOccupied, 2),
       "connected clip ConnectedClipId(2) would overlap another on its lane", "lane_occupied"},
      {edit_error(VideoCardOverlap, 2),
       "connected clip ConnectedClipId(2) would play video at the same time as another",
       "video_card_overlap"},
      {edit_error(HostClipStruck, 6), "clip ClipId(6) is struck, so nothing can be connected to it",
       "invalid_command"},
      {edit_error(TimelineError{TimelineErrorKind::ConnectedLaneOverlap, 4}),
       "invalid connected clip: connected clip ConnectedClipId(4) overlaps another on the same "
       "lane",
       "invalid_command"},
      {edit_error(TransitionKind::Crossfade, TransitionFacet::Video),
       "transition kind Crossfade cannot apply to the Video facet", "invalid_command"},
      {edit_error(InternalCommand),
       "RestoreRegion/RestoreChapter/RestoreClip/RestoreLabel are internal inverses, not user "
       "commands",
       "internal_command"},
      {edit_error(EmptyCompound), "a compound command must contain at least one sub-command",
       "invalid_command"},
      {edit_error(NestedCompound), "compound commands cannot be nested", "invalid_command"},
      {edit_error(RationalError{RationalErrorKind::Overflow}),
       "rational arithmetic overflowed i64 range", "arithmetic"},
      // Values are written as held, and each wrapped error as its own text.
      {edit_error(NoCutAt, Rational{2, 6}), "no cut boundary at Rational { num: 2, den: 6 }",
       "no_cut_at"},
      {edit_error(TransitionKind::Crossfade, TransitionFacet::Audio),
       "transition kind Crossfade cannot apply to the Audio facet", "invalid_command"},
      {edit_error(RationalError{RationalErrorKind::NonPositiveDenominator, 0}),
       "denominator must be positive, got 0", "arithmetic"},
      {edit_error(RationalError{RationalErrorKind::NegativeNumerator, -2}),
       "numerator must be non-negative, got -2", "arithmetic"},
      {edit_error(TimelineError{TimelineErrorKind::EmptyClip, 1}),
       "invalid connected clip: clip ClipId(1) has no duration", "invalid_command"},
  };
  // A set, because some kinds have more than one row: `NoCutAt` appears with 5/1 and again with
  // 2/6 but must count once. Comparing the number of rows would let such a repeat hide a kind that
  // has none.
  std::set<EditErrorKind> covered;
  for (const EditErrorCase& c : cases) {
    covered.insert(c.error.kind);
    EXPECT_EQ(edit_error_text(c.error), c.text);
    // The named mapper is called directly here, whereas the other tables go through the
    // `to_ipc_error` overloads.
    const IpcError ipc = edit_error_to_ipc_error(c.error);
    EXPECT_EQ(ipc.message, c.text);
    // Comparing the code's name instead of the enumerator pins the spelling as well. The row's
    // text is streamed because several rows share `invalid_command`, so the code alone would not
    // tell which one failed.
    EXPECT_EQ(ipc_error_code_name(ipc.code), c.code) << c.text;
  }
  // A new edit error kind raises the count and fails this check until it gets a row above.
  EXPECT_EQ(covered.size(), kEditErrorCount) << "a case of the table has no row here";
}

// One row for the shared helper. The error is already mapped when the row is built, so rows of
// unrelated error types fit in one table. The message is an owned string, so a row can hold
// computed text as well as a literal.
struct MappedCase {
  IpcError mapped;
  std::string_view code;
  std::string message;
};

// Uses EXPECT, so one wrong row does not stop the rest from being checked. GoogleTest reports a
// failure at these lines and not at the row, which is why the code check also prints the expected
// message to identify it.
void expect_mapped(const std::vector<MappedCase>& cases) {
  for (const MappedCase& c : cases) {
    EXPECT_EQ(ipc_error_code_name(c.mapped.code), c.code) << c.message;
    EXPECT_EQ(c.mapped.message, c.message);
  }
}

// Holds three things together: the code and text of each row, a different code for each kind, and
// one row per kind.
TEST(ProjectErrorMapping, EveryKindHasItsCodeAndWholeText) {
  // The path with the byte 0xFF is not valid UTF-8, and its message must carry the replacement
  // character U+FFFD (bytes EF BF BD) in that place. The io and SQLite rows expect the wrapped
  // error's text with no prefix added.
  const std::vector<MappedCase> cases = {
      {to_ipc_error(project_already_exists("/p/a.vellumcast")), "project_already_exists",
       "project file already exists: /p/a.vellumcast"},
      {to_ipc_error(project_not_found("/p/\xFF.vellumcast")), "project_not_found",
       "project file not found: /p/\xEF\xBF\xBD.vellumcast"},
      {to_ipc_error(not_a_project()), "not_a_project", "file is not a vellumcast project"},
      {to_ipc_error(newer_schema(9, 7)), "newer_schema",
       "project schema v9 is newer than supported v7"},
      {to_ipc_error(project_corrupt("invalid undo_cursor: \"x\"")), "project_corrupt",
       "project metadata is corrupt: invalid undo_cursor: \"x\""},
      {to_ipc_error(unknown_source(-4)), "unknown_source", "unknown source id: -4"},
      {to_ipc_error(unknown_asset(7)), "unknown_asset", "unknown connected asset id: 7"},
      {to_ipc_error(relink_hash_mismatch("ab", "cd")), "relink_hash_mismatch",
       "content hash mismatch: expected ab, candidate hashed to cd"},
      {to_ipc_error(unrelatable_path("/p/a.vellumcast", "/m/x.wav")), "unrelatable_path",
       "cannot express a relative path from project /p/a.vellumcast to /m/x.wav"},
      {to_ipc_error(io_error(IoError{5, "could not read a.wav: Input/output error (os error 5)"})),
       "io", "could not read a.wav: Input/output error (os error 5)"},
      {to_ipc_error(ProjectError(SqliteError{SQLITE_BUSY, "database is locked"})), "storage",
       "database is locked"},
  };
  expect_mapped(cases);
  std::set<IpcErrorCode> codes;
  // Walks the kinds by casting 0 up to the count, so it relies on the enumerators being numbered
  // from zero without gaps.
  for (size_t kind = 0; kind < kProjectErrorKindCount; ++kind) {
    codes.insert(project_error_code(static_cast<ProjectErrorKind>(kind)));
  }
  // Project kinds map one to one to codes, unlike edit errors, where many kinds share
  // `invalid_command`. A new kind that reuses another's code leaves the set one short.
  EXPECT_EQ(codes.size(), kProjectErrorKindCount) << "two kinds share a code";
  // This counts rows, not distinct kinds, so the table has to keep exactly one row for each kind.
  // A second example for a kind would upset the count.
  EXPECT_EQ(cases.size(), kProjectErrorKindCount) << "a kind has no row here";
}

// What SQLite itself reports, on a real project file: a constraint violation
// and a locked database are both storage, never io.
TEST(ProjectErrorMapping, RealSqliteFailuresAreStorage) {
  // Declared first so that it is destroyed last, after both connections to the file inside it are
  // gone.
  testing::TempDir dir;
  auto project = create_project(dir / "a.vellumcast");
  // ASSERT leaves the test on failure, so the dereference below is reached only with an open
  // project.
  ASSERT_TRUE(project) << project.error().text();
  // A reference into the project, so `project` has to stay alive while it is used.
  SqliteConnection& connection = project->connection();

  // Both statements insert the key 'k'. The first succeeds and the second breaks the unique key,
  // so the failure comes from SQLite itself and not from a hand-built error.
  auto duplicate = connection.execute_batch(
      "INSERT INTO meta (key, value) VALUES ('k', '1'); INSERT INTO meta (key, value) VALUES "
      "('k', '2');");
  ASSERT_FALSE(duplicate);
  // This error is mapped just as `execute_batch` returned it; the busy one further down is wrapped
  // in a `ProjectError` first. The two together show that both routes end in storage with SQLite's
  // own text.
  const IpcError constraint = to_ipc_error(duplicate.error());
  EXPECT_EQ(constraint.code, IpcErrorCode::Storage);
  EXPECT_EQ(constraint.message, "UNIQUE constraint failed: meta.key");

  // A second connection is needed because a connection is not blocked by its own lock.
  auto other = SqliteConnection::open(dir / "a.vellumcast", SQLITE_OPEN_READWRITE);
  ASSERT_TRUE(other);
  // The transaction is left open on purpose: its lock must still be held when the first connection
  // tries to write.
  ASSERT_TRUE(other->execute_batch("BEGIN EXCLUSIVE"));
  // Uses the new key 'j', so the lock is the only reason for the insert to fail; with 'k' a
  // uniqueness failure could be mistaken for it.
  auto locked = connection.execute_batch("INSERT INTO meta (key, value) VALUES ('j', '1')");
  ASSERT_FALSE(locked);
  const IpcError busy = to_ipc_error(ProjectError(locked.error()));
  EXPECT_EQ(busy.code, IpcErrorCode::Storage);
  EXPECT_EQ(busy.message, "database is locked");
}

// The SQLite row keeps the storage code but expects the prefix "failed to write transcript: ",
// whereas the same kind of error inside a `ProjectError` shows SQLite's text alone. In the changed
// row, 120 is the number of words the assignment covers and 118 the number the transcript now has.
TEST(TranscriptPersistErrorMapping, EveryKindHasItsCodeAndWholeText) {
  expect_mapped({
      {to_ipc_error(transcript_not_tiled("duration must be positive")), "transcription_failed",
       "transcribed words do not tile the source axis: duration must be positive"},
      {to_ipc_error(transcript_changed(120, 118)), "invalid_command",
       "speaker assignment covers 120 words but the transcript has 118; it changed while the "
       "pass ran"},
      {to_ipc_error(TranscriptPersistError(SqliteError{SQLITE_FULL, "database or disk is full"})),
       "storage", "failed to write transcript: database or disk is full"},
  });
}

// The job decides the code, not the cause: a missing audio stream is io here, though the same
// `AudioStreamError` mapped on its own is `media_probe_failed`. The doubled "transcription failed:
// " in the last row is expected, since the job's prefix goes in front of a text that already
// begins with those words.
TEST(TranscriptionJobErrorMapping, EveryCauseIsIoWithTheJobText) {
  expect_mapped({
      {to_ipc_error(TranscriptionJobError{AudioStreamError{NoAudioStream{}}}), "io",
       "audio decode failed: no audio stream in container"},
      {to_ipc_error(TranscriptionJobError{IoError{28, "No space left on device (os error 28)"}}),
       "io", "PCM feed file failed: No space left on device (os error 28)"},
      {to_ipc_error(TranscriptionJobError{recognition_failed("whisper_full returned 3")}), "io",
       "transcription failed: transcription failed: whisper_full returned 3"},
  });
}

// The smallest 64-bit value must be printed in full, sign included. The overflow row holds 99 to
// show that the value stays out of a message that has no place for it.
TEST(TimeErrorMapping, EveryTimeErrorIsArithmetic) {
  expect_mapped({
      {to_ipc_error(RationalError{RationalErrorKind::NonPositiveDenominator, 0}), "arithmetic",
       "denominator must be positive, got 0"},
      {to_ipc_error(RationalError{RationalErrorKind::NonPositiveDenominator, -3}), "arithmetic",
       "denominator must be positive, got -3"},
      {to_ipc_error(RationalError{RationalErrorKind::NegativeNumerator, INT64_MIN}), "arithmetic",
       "numerator must be non-negative, got -9223372036854775808"},
      {to_ipc_error(RationalError{RationalErrorKind::Overflow, 99}), "arithmetic",
       "rational arithmetic overflowed i64 range"},
  });
}

// A broken rule and a wrapped time error share one code, so only the text tells them apart. The
// overflow text matches the one a bare `RationalError` gives, with no prefix for the document
// being built.
TEST(FcpxmlErrorMapping, RulesAndBuilderErrorsAreArithmetic) {
  expect_mapped({
      {to_ipc_error(FcpxmlError{FcpxmlRule::FramesPerSecond}), "arithmetic",
       "fps has num > 0, den > 0"},
      {to_ipc_error(FcpxmlError{FcpxmlRule::SequenceTime}), "arithmetic",
       "time + 3600s does not overflow"},
      {to_ipc_error(FcpxmlError{RationalError{RationalErrorKind::Overflow, 0}}), "arithmetic",
       "rational arithmetic overflowed i64 range"},
  });
}

// The code follows the innermost error: a SQLite failure inside a `ProjectError` inside a
// `SessionLoadError` still comes out as storage. Among the load's own failures, only
// `RangeReversed` is put down to the caller.
TEST(SessionLoadErrorMapping, EachAlternativeKeepsItsTextWithItsCode) {
  using enum SessionLoadFailureKind;
  // Builds the load's own failures, whose message arrives ready made. The mapper must pass it on
  // as it is, so each row below repeats the same string as input and as expected text.
  const auto failure = [](SessionLoadFailureKind kind, std::string message) {
    return to_ipc_error(SessionLoadError(SessionLoadFailure{kind, std::move(message)}));
  };
  expect_mapped({
      {to_ipc_error(SessionLoadError(project_corrupt("x"))), "project_corrupt",
       "project metadata is corrupt: x"},
      {to_ipc_error(SessionLoadError(ProjectError(SqliteError{SQLITE_IOERR, "disk I/O error"}))),
       "storage", "disk I/O error"},
      {to_ipc_error(SessionLoadError(RationalError{RationalErrorKind::NegativeNumerator, -1})),
       "arithmetic", "numerator must be non-negative, got -1"},
      {failure(RangeReversed, "time range end b precedes start a"), "invalid_command",
       "time range end b precedes start a"},
      {failure(NotTiled, "transcript does not tile the axis: t"), "project_corrupt",
       "transcript does not tile the axis: t"},
      {failure(ClipsQuery, "clips query failed: q"), "project_corrupt", "clips query failed: q"},
      {failure(PassthroughInvalid, "passthrough source invalid: p"), "project_corrupt",
       "passthrough source invalid: p"},
  });
}

// Each render error is mapped twice, bare and as the source of a failed playback start. The code
// must be the same both times, while the second message gains the prefix "audio source error: ".
TEST(ErrorMapping, PlaybackErrorsCarryTheirRenderOrDeviceCode) {
  // The cause sits three levels down, and the mapper has to find it there: a missing audio stream
  // gives `media_probe_failed`, where other render errors give `export_failed`.
  const RenderStreamError no_audio{SegmentDecodeError{AudioRangeError{NoAudioStream{}}}};
  // The numbers are the segment, its frames and the frames its seams need: segment 1 has 6 frames
  // but 8 are consumed, so it is too short.
  const RenderStreamError seams{SegmentShorterThanSeams{1, 6, 8}};
  expect_mapped({
      {to_ipc_error(no_audio), "media_probe_failed",
       "segment decode error: no audio stream in container"},
      {to_ipc_error(seams), "export_failed", "segment 1 has 6 frames but its seams consume 8"},
      {to_ipc_error(PlaybackStartError{PlaybackSourceError{no_audio}}), "media_probe_failed",
       "audio source error: segment decode error: no audio stream in container"},
      {to_ipc_error(PlaybackStartError{PlaybackSourceError{seams}}), "export_failed",
       "audio source error: segment 1 has 6 frames but its seams consume 8"},
      {to_ipc_error(PlaybackStartError{NoUsableOutputFormat{44100}}), "media_unavailable",
       "audio device has no usable output format (wanted 44100Hz)"},
      {to_ipc_error(PlaybackStartError{StreamPlayFailed{{"gone"}}}), "media_unavailable",
       "stream play failed: gone"},
  });
}

// A stream error keeps its code and text when a range error wraps it, which is why `not_found` is
// mapped both ways. The -1 in the FFmpeg errors does not show in the messages; only their text
// does.
TEST(AudioErrorMapping, DecodeErrorsAreMediaProbeFailedSaveAnEmptyRange) {
  const AudioStreamError not_found{AudioStreamNotFound{7}};
  expect_mapped({
      {to_ipc_error(AudioStreamError{NoAudioStream{}}), "media_probe_failed",
       "no audio stream in container"},
      {to_ipc_error(not_found), "media_probe_failed", "audio stream 7 not found in container"},
      {to_ipc_error(AudioStreamError{FfmpegError{-1, "Invalid data found"}}), "media_probe_failed",
       "ffmpeg decode error: Invalid data found"},
      {to_ipc_error(AudioRangeError{NoAudioStream{}}), "media_probe_failed",
       "no audio stream in container"},
      {to_ipc_error(AudioRangeError{not_found}), "media_probe_failed",
       "audio stream 7 not found in container"},
      {to_ipc_error(AudioRangeError{index_demux_error(FfmpegError{-1, "EOF"})}),
       "media_probe_failed", "keyframe index error: ffmpeg demux error: EOF"},
      {to_ipc_error(AudioRangeError{EmptyRange{}}), "invalid_command",
       "start must be strictly less than end"},
  });
}

// The first row states its code in the failure itself, and the second leaves it to
// `level_matching_failed`, which also puts its prefix before the reason.
TEST(AuditionFailureMapping, RefusedExcerptsAreInvalidCommandFailedRunsExportFailed) {
  expect_mapped({
      {to_ipc_error(AuditionFailure{AuditionFailureCode::InvalidCommand,
                                    "audio cleanup could not run for this excerpt"}),
       "invalid_command", "audio cleanup could not run for this excerpt"},
      {to_ipc_error(level_matching_failed("no loudness")), "export_failed",
       "level matching failed: no loudness"},
  });
}

// Both treatment kinds share a code, so the prefix chosen from the kind is what tells a loudness
// failure from a cleanup failure.
TEST(AudioExportErrorMapping, TreatmentsAndChapterTaggingAreExportFailed) {
  expect_mapped({
      {to_ipc_error(TreatmentError{TreatmentErrorKind::Loudness, "no loudness"}), "export_failed",
       "loudness normalization failed: no loudness"},
      {to_ipc_error(TreatmentError{TreatmentErrorKind::Cleanup, "48 kHz only"}), "export_failed",
       "audio cleanup failed: 48 kHz only"},
      {to_ipc_error(Id3Error{"could not open a.mp3: Permission denied (os error 13)"}),
       "export_failed",
       "id3 chapter tagging failed: could not open a.mp3: Permission denied (os error 13)"},
  });
}

// The encoder row takes its expected message from `export_error_text`, so it checks that the
// mapper hands that text on unchanged, not how it is worded. The other two rows spell theirs out.
TEST(VideoExportErrorMapping, OnlyAMissingEncoderIsStreamUnavailable) {
  expect_mapped({
      {to_ipc_error(ExportError{NoEncoder{}}), "stream_unavailable",
       export_error_text(ExportError{NoEncoder{}})},
      {to_ipc_error(ExportError{EmptySpan{}}), "export_failed",
       "the requested output span has no frames"},
      {to_ipc_error(export_ffmpeg_error(AVERROR(EACCES))), "export_failed",
       "ffmpeg error: Permission denied"},
  });
}

TEST(MapError, LiftsAResultKeepingItsValue) {
  const std::expected<int, RationalError> good = 3;
  // `good` is const, so the by-value parameter receives a copy. An `expected` equals a plain value
  // only when it holds one, so this single comparison checks both success and the 3.
  EXPECT_EQ(map_error(good), 3);
  // A void result has no value to move out. The error path returns before the compile-time branch
  // on void, and the same template has to compile for both shapes.
  const std::expected<void, ProjectError> bad = std::unexpected(not_a_project());
  const std::expected<void, IpcError> mapped = map_error(bad);
  // Must be ASSERT: calling `error()` on a result that holds a value is undefined behaviour.
  ASSERT_FALSE(mapped);
  EXPECT_EQ(mapped.error().code, IpcErrorCode::NotAProject);
}

}  // namespace
}  // namespace vc
