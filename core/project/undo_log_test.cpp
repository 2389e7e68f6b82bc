/*
 * Exercises the undo log against project files created in temporary folders, from cursor parsing
 * through recording, redo, folding, coalescing and read-back to asset collection. Steps go in
 * through the log's own functions, while states those would not write, such as a damaged cursor or
 * snapshot, are planted with raw SQL. The fixture marks each row by the text it corrects word 11
 * to, so a test can tell from the stored commands which rows survived and in what order. Refusals
 * are compared by their error text, and where a write is refused the rows are checked to be
 * unchanged.
 */
#include "core/project/undo_log.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/edit/command_json.h"
#include "core/edit/edit_model_testing.h"
#include "core/project/edit_state_document.h"
#include "core/project/meta.h"
#include "core/project/project_testing.h"

namespace vc {
namespace {

using project_testing::exec;
using project_testing::TempDir;
using vc::testing::cmd;
using vc::testing::ten_second_transcript;

// Writes the meta row directly because write_undo_cursor takes a number and so cannot store
// malformed text. The replace lets one test store many texts in turn.
void set_cursor_text(Project& project, std::string_view text) {
  auto statement = project.connection().prepare(
      "INSERT OR REPLACE INTO meta (key, value) VALUES ('undo_cursor', ?1)");
  ASSERT_TRUE(statement);
  ASSERT_TRUE(statement->bind(1, text));
  ASSERT_TRUE(statement->run());
}

TEST(ReadUndoCursor, ReadsUnsignedDecimalAndRefusesAnythingElse) {
  TempDir folder;
  auto project = create_project(folder / "show.vellumcast");
  ASSERT_TRUE(project) << project.error().text();
  // Has to run before the loop: set_cursor_text leaves a row behind, and the key would no longer
  // be missing.
  EXPECT_EQ(read_undo_cursor(*project), 0u) << "a missing key";

  struct Case {
    std::string_view text;
    std::expected<uint64_t, std::string> cursor;  // the error's text
  };
  // The limits are exact: 18446744073709551615 is the largest uint64_t and is accepted, one more
  // is refused rather than wrapped. Leading zeros stay decimal, so "007" is 7. In the last case
  // the error text escapes the newline and shows the byte FF, which is never valid UTF-8, as the
  // replacement character EF BF BD.
  const Case cases[] = {
      {"0", 0},
      {"12", 12},
      {"+12", 12},
      {"007", 7},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616",
       std::unexpected(
           R"(project metadata is corrupt: invalid undo_cursor: "18446744073709551616")")},
      {" 12", std::unexpected(R"(project metadata is corrupt: invalid undo_cursor: " 12")")},
      {"-12", std::unexpected(R"(project metadata is corrupt: invalid undo_cursor: "-12")")},
      {"12a", std::unexpected(R"(project metadata is corrupt: invalid undo_cursor: "12a")")},
      {"+", std::unexpected(R"(project metadata is corrupt: invalid undo_cursor: "+")")},
      {"", std::unexpected(R"(project metadata is corrupt: invalid undo_cursor: "")")},
      {"x\n\xff", std::unexpected("project metadata is corrupt: invalid undo_cursor: "
                                  "\"x\\n\xEF\xBF\xBD\"")},
  };
  for (const Case& c : cases) {
    set_cursor_text(*project, c.text);
    auto cursor = read_undo_cursor(*project);
    if (c.cursor) {
      EXPECT_EQ(cursor, *c.cursor) << c.text;
    } else {
      ASSERT_FALSE(cursor) << c.text;
      EXPECT_EQ(cursor.error().kind, ProjectErrorKind::Corrupt);
      EXPECT_EQ(cursor.error().text(), c.cursor.error());
    }
  }
}

TEST(ReadUndoCursor, AValueThatIsNotTextIsCorrupt) {
  TempDir folder;
  auto project = create_project(folder / "show.vellumcast");
  ASSERT_TRUE(project) << project.error().text();
  // The blob holds the single byte of the digit 1, which would read as cursor 1 if it were text.
  // The refusal therefore comes from the stored type, not from the content.
  exec(project->connection(), "INSERT INTO meta (key, value) VALUES ('undo_cursor', x'31')");
  auto cursor = read_undo_cursor(*project);
  ASSERT_FALSE(cursor);
  EXPECT_EQ(cursor.error().text(),
            "project metadata is corrupt: invalid undo_cursor: the value is not text");
}

// ---- The log on a real project file -------------------------------------------

Command correct(WordId word, std::string text) {
  return cmd(CorrectWord{word, std::move(text)});
}

// Stored values are read back with SQL and get_meta_value rather than read_undo_cursor or
// read_undo_log, so a mistake in those readers cannot hide one in the writers.
class UndoLogTest : public project_testing::ProjectTest {
 protected:
  // Each row's command marks it: CorrectWord on word 11 with the text given.
  void record(std::string_view text, uint64_t cap = kUndoLogCap) {
    auto recorded =
        record_undo_entry(project(), correct(11, std::string(text)), cmd(ClearCorrection{11}),
                          EditOrigin::Text, transcript_, TimelineRecord{}, cap);
    ASSERT_TRUE(recorded) << recorded.error().text();
  }

  // Collects the first column of each row as text, with SQL NULL spelled "NULL". A step that does
  // not yield a row ends the list, so callers compare the whole list and not just its start.
  std::vector<std::string> column(std::string_view sql) {
    std::vector<std::string> values;
    auto statement = project().connection().prepare(sql);
    EXPECT_TRUE(statement);
    while (statement && statement->step().value_or(false)) {
      values.emplace_back(statement->column_is_null(0) ? "NULL" : statement->column_text(0));
    }
    return values;
  }
  // The text each row corrects word 11 to, in position order.
  std::vector<std::string> row_marks() {
    std::vector<std::string> marks;
    for (const std::string& json : column("SELECT command_json FROM undo_log ORDER BY entry_id")) {
      auto command = parse_command_json(json);
      // A command outside the correction group, such as BladeAt, is marked "?". A correction other
      // than CorrectWord would make std::get throw, so tests that call this log no other kind of
      // correction among the rows still present.
      const auto* correction = std::get_if<CorrectionCommand>(&command->value);
      marks.push_back(correction ? std::get<CorrectWord>(*correction).text : "?");
    }
    return marks;
  }
  // Absent means the key is missing, which the snapshot checks rely on. A failed read also returns
  // absent but fails the test first.
  std::optional<std::string> meta(std::string_view key) {
    auto value = get_meta_value(project(), key);
    EXPECT_TRUE(value);
    return value ? *value : std::nullopt;
  }
  // Stands in for undo, which moves only the cursor. The value is not held to the row count, and
  // the coalescing test uses that to point past the last row.
  void set_cursor(uint64_t cursor) { ASSERT_TRUE(write_undo_cursor(project(), cursor)); }

  SourceTranscript transcript_ = ten_second_transcript();
};

TEST_F(UndoLogTest, RecordingDropsTheRedoTailAndSetsTheCursor) {
  record("a");
  EXPECT_EQ(row_marks(), std::vector<std::string>{"a"});
  EXPECT_EQ(meta("undo_cursor"), "1");
  // Joining with a NULL gives NULL in SQL, so this also shows that each column is filled: an empty
  // TimelineRecord is stored as {} and not as NULL.
  EXPECT_EQ(
      column("SELECT kind || ' ' || origin || ' ' || inverse_json || ' ' || timeline_json "
             "FROM undo_log"),
      std::vector<std::string>{R"(CorrectWord text {"kind":"ClearCorrection","word":11} {})"});

  for (std::string_view mark : {"b", "c", "d", "e"}) record(mark);
  // Five rows with the cursor at 3 leave a, b and c applied and d and e redoable. Recording f
  // deletes d and e, makes f the fourth row and sets the cursor to 4.
  set_cursor(3);
  record("f");
  EXPECT_EQ(row_marks(), (std::vector<std::string>{"a", "b", "c", "f"}));
  EXPECT_EQ(meta("undo_cursor"), "4");
}

TEST_F(UndoLogTest, RedoMovesTheCursorUpToTheRowCount) {
  for (std::string_view mark : {"a", "b"}) record(mark);
  set_cursor(0);
  ASSERT_TRUE(advance_undo_cursor(project()));
  EXPECT_EQ(meta("undo_cursor"), "1");
  ASSERT_TRUE(advance_undo_cursor(project()));
  ASSERT_TRUE(advance_undo_cursor(project()));
  EXPECT_EQ(meta("undo_cursor"), "2") << "at the row count the same cursor is written again";
}

TEST_F(UndoLogTest, AnUnreadableCursorRefusesTheRecordAndChangesNothing) {
  for (std::string_view mark : {"a", "b"}) record(mark);
  // Were this text taken as 0, both rows would count as redo tail and recording "c" would delete
  // them.
  exec(project().connection(), "UPDATE meta SET value = 'x' WHERE key = 'undo_cursor'");
  auto recorded = record_undo_entry(project(), correct(11, "c"), cmd(ClearCorrection{11}),
                                    EditOrigin::Text, transcript_, TimelineRecord{});
  ASSERT_FALSE(recorded);
  EXPECT_EQ(recorded.error().text(), R"(project metadata is corrupt: invalid undo_cursor: "x")");
  EXPECT_EQ(row_marks(), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(advance_undo_cursor(project()));
}

// A connected asset row; the hash is the id repeated.
void add_asset(Project& project, int64_t id) {
  // Ids must be single digits, since '0' + id has to give one character. Id 2 yields a hash of 64
  // twos, so no two assets share a hash.
  exec(project.connection(),
       fmt::format("INSERT INTO connected_assets (asset_id, kind, rel_path, content_hash, "
                   "byte_len, width, height) VALUES ({0}, 'image', 'a{0}.png', '{1}', 10, 4, 4)",
                   id, std::string(64, static_cast<char>('0' + id))));
}

// Apart from the asset, each call builds an identical clip, so the clip found in the snapshot can
// be compared whole with the one recorded.
ConnectedClip image_on_clip_one(int64_t asset) {
  return {1, 1, {1, 1}, {2, 1}, 1, {5000, 5000, 5000}, ConnectedImage{asset}};
}

TEST_F(UndoLogTest, PastTheCapTheOldestRowIsFoldedIntoTheSnapshot) {
  add_asset(project(), 1);
  add_asset(project(), 2);
  // Row 0 adds an image of asset 2; only its inverse names asset 1.
  ASSERT_TRUE(record_undo_entry(project(), cmd(AddConnectedClip{image_on_clip_one(2)}),
                                cmd(SetConnectedClipContent{9, ConnectedImage{1}}),
                                EditOrigin::Timeline, transcript_, TimelineRecord{}));
  // Corrects word 12, not 11, so that this row can be recognised in the snapshot's corrections
  // once it has been folded.
  ASSERT_TRUE(record_undo_entry(project(), correct(12, "folded"), cmd(ClearCorrection{12}),
                                EditOrigin::Text, transcript_, TimelineRecord{}));
  // Adds the 998 rows marked "2" to "999", each mark being the row's position. The log then holds
  // exactly 1000 rows, which is the cap and not past it, so no snapshot exists yet.
  for (int i = 2; i < 1000; ++i) record(std::to_string(i));
  exec(project().connection(),
       "INSERT INTO meta (key, value) VALUES ('edit_timeline_snapshot', 'older')");
  EXPECT_EQ(meta("undo_cursor"), "1000");
  EXPECT_FALSE(meta("edit_state_snapshot"));

  // Row 1001 passes the cap, so row 0 is folded away. The count and the cursor both end at 1000:
  // one row added, one gone from below the cursor.
  record("new");
  EXPECT_EQ(column("SELECT count(*) FROM undo_log"), std::vector<std::string>{"1000"});
  EXPECT_EQ(meta("undo_cursor"), "1000");
  EXPECT_FALSE(meta("edit_timeline_snapshot"));
  // Asset 1 was named only by row 0's inverse, which disappeared with the row. Asset 2 stays
  // because the snapshot now holds the clip that uses it.
  EXPECT_EQ(column("SELECT asset_id FROM connected_assets"), std::vector<std::string>{"2"});
  auto snapshot = edit_state_from_json_text(meta("edit_state_snapshot").value_or(""));
  ASSERT_TRUE(snapshot);
  ASSERT_TRUE(snapshot->timeline);
  EXPECT_EQ(snapshot->timeline->timeline.connected,
            std::vector<ConnectedClip>{image_on_clip_one(2)});
  EXPECT_EQ(snapshot->timeline->next_connected_id, 2);
  // Only row 0 has been folded; the correction of word 12 is still a row in the log.
  EXPECT_TRUE(snapshot->corrections.empty());

  // The second fold builds on the snapshot left by the first and adds the correction of word 12.
  // Rows 0 and 1 are now gone, so the first mark is "2".
  record("newer");
  snapshot = edit_state_from_json_text(meta("edit_state_snapshot").value_or(""));
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->corrections, (std::map<WordId, std::string>{{12, "folded"}}));
  EXPECT_EQ(row_marks().front(), "2");
  EXPECT_EQ(row_marks().back(), "newer");
}

TEST_F(UndoLogTest, AFailedFoldLeavesTheLogAsItWas) {
  for (std::string_view mark : {"a", "b"}) record(mark, 2);
  // With a cap of 2 the log is full, so the next record has to read this snapshot in order to fold
  // into it. The number 7 where a map belongs makes that read fail, and the row and cursor changes
  // of the same transaction must not remain.
  exec(project().connection(),
       "INSERT INTO meta (key, value) VALUES ('edit_state_snapshot', '{\"corrections\":7}')");
  auto recorded = record_undo_entry(project(), correct(11, "c"), cmd(ClearCorrection{11}),
                                    EditOrigin::Text, transcript_, TimelineRecord{}, 2);
  ASSERT_FALSE(recorded);
  EXPECT_TRUE(recorded.error().text().starts_with(
      "project metadata is corrupt: edit_state_snapshot: invalid type: integer `7`"))
      << recorded.error().text();
  EXPECT_EQ(row_marks(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(meta("undo_cursor"), "2");
}

TEST_F(UndoLogTest, CoalescingRewritesTheRowBelowTheCursor) {
  const auto coalesce = [&](std::string text) {
    return coalesce_undo_entry(project(), correct(11, std::move(text)), cmd(ClearCorrection{11}),
                               TimelineRecord{{5}, std::nullopt});
  };
  // The log is still empty and its cursor is 0, so there is no row below it to rewrite.
  auto refused = coalesce("x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "project metadata is corrupt: a coalesced nudge needs an applied entry to join");

  for (std::string_view mark : {"a", "b", "c", "d", "e"}) record(mark);
  // The sixth row gets a different origin from the others, so the check after the join can show
  // that its origin was kept.
  ASSERT_TRUE(record_undo_entry(project(), correct(11, "api"), cmd(ClearCorrection{11}),
                                EditOrigin::Api, transcript_, TimelineRecord{}));
  // Six rows have positions 0 to 5. Cursor 7 points at position 6, which does not exist, while
  // cursor 6 further down points at position 5, the "api" row.
  set_cursor(7);
  refused = coalesce("x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "project metadata is corrupt: the undo log has no entry at cursor 7");
  EXPECT_EQ(row_marks(), (std::vector<std::string>{"a", "b", "c", "d", "e", "api"}));

  set_cursor(6);
  ASSERT_TRUE(coalesce("joined"));
  EXPECT_EQ(row_marks(), (std::vector<std::string>{"a", "b", "c", "d", "e", "joined"}));
  EXPECT_EQ(column("SELECT origin || ' ' || timeline_json FROM undo_log ORDER BY entry_id DESC "
                   "LIMIT 1"),
            std::vector<std::string>{R"(api {"clip_ids":[5]})"});
  EXPECT_EQ(meta("undo_cursor"), "6");
}

TEST_F(UndoLogTest, TheLogReadsBackInOrderWithItsRecords) {
  ASSERT_TRUE(record_undo_entry(project(), cmd(BladeAt{{1, 3}}), cmd(HealAt{{1, 3}}),
                                EditOrigin::Timeline, transcript_,
                                TimelineRecord{{2}, Transition{}}));
  record("a");
  record("b");
  // The order of these two updates matters: the first clears the record of both corrections, the
  // second then gives the third row one that is valid JSON but has the wrong type for clip_ids.
  // Swapped, the NULL would overwrite it.
  exec(project().connection(),
       "UPDATE undo_log SET timeline_json = NULL WHERE kind = 'CorrectWord'");
  exec(project().connection(),
       "UPDATE undo_log SET timeline_json = '{\"clip_ids\":\"x\"}' WHERE entry_id = 3");

  auto entries = read_undo_log(project());
  ASSERT_TRUE(entries) << entries.error().text();
  ASSERT_EQ(entries->size(), 3u);
  const auto& blade = std::get<BladeAt>(std::get<StructuralCommand>((*entries)[0].command.value));
  EXPECT_TRUE(is_on_tick_grid(blade.at)) << "logged times are floored onto the grid";
  EXPECT_EQ((*entries)[0].origin, EditOrigin::Timeline);
  EXPECT_EQ((*entries)[0].record, (TimelineRecord{{2}, Transition{}}));
  EXPECT_EQ((*entries)[1].record, std::nullopt) << "NULL";
  EXPECT_EQ((*entries)[2].record, std::nullopt) << "unreadable";

  // A record that does not read costs just that record, but a command that does not read fails the
  // whole log, even though the row before it is fine.
  exec(project().connection(), "UPDATE undo_log SET command_json = '[1]' WHERE entry_id = 2");
  auto refused = read_undo_log(project());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "project metadata is corrupt: undo_log command_json: data did not match any variant "
            "of untagged enum Command");
}

TEST(ParseEditOrigin, TakesExactlyTheThreeTexts) {
  EXPECT_EQ(parse_edit_origin("text"), EditOrigin::Text);
  EXPECT_EQ(parse_edit_origin("timeline"), EditOrigin::Timeline);
  EXPECT_EQ(parse_edit_origin("api"), EditOrigin::Api);
  // The match is exact, so neither the capital nor the trailing newline is forgiven, and the error
  // shows the newline escaped.
  auto refused = parse_edit_origin("Text\n");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), R"(project metadata is corrupt: unknown origin "Text\n")");
  for (EditOrigin origin : {EditOrigin::Text, EditOrigin::Timeline, EditOrigin::Api}) {
    EXPECT_EQ(parse_edit_origin(edit_origin_text(origin)), origin);
  }
}

TEST(FoldCommandIntoEditState, ChangesTheMapsAndNeverFails) {
  EditState state;
  state.chapters[1] = Chapter{11, "intro"};
  state.export_ranges[2] = ExportRange{11, 12, "short"};
  state.labels[3] = Label{11, 12, "label", "note"};
  state.corrections[14] = "four";

  // The steps apply in order within the compound. Label 5 and export range 6 are added and deleted
  // again, so they leave nothing; renaming the missing chapter 99 does not create it; BladeAt
  // touches none of the maps.
  fold_command_into_edit_state(
      state,
      Compound{{correct(11, "won"), cmd(ClearCorrection{14}), cmd(RenameChapter{1, "open"}),
                cmd(MoveChapter{1, 12}), cmd(AddChapter{4, 13, "middle"}),
                cmd(RenameChapter{99, "nothing"}), cmd(RetimeExportRange{2, 12, 13}),
                cmd(RenameExportRange{2, "long"}), cmd(SetLabelNote{3, std::nullopt}),
                cmd(RetimeLabel{3, 13, 14}), cmd(RenameLabel{3, "renamed"}),
                cmd(AddLabel{5, 11, 11, "new", "n"}), cmd(DeleteLabel{5}), cmd(BladeAt{{1, 1}}),
                cmd(RestoreExportRange{6, 11, 12, "back"}), cmd(DeleteExportRange{6})}});

  EditState expected;
  expected.corrections[11] = "won";
  expected.chapters[1] = Chapter{12, "open"};
  expected.chapters[4] = Chapter{13, "middle"};
  expected.export_ranges[2] = ExportRange{12, 13, "long"};
  expected.labels[3] = Label{13, 14, "renamed", std::nullopt};
  // Comparing the whole state also catches stray entries, such as a chapter 99 or a leftover
  // correction of word 14.
  EXPECT_EQ(state, expected);

  fold_command_into_edit_state(state, cmd(DeleteChapter{1}));
  EXPECT_FALSE(state.chapters.contains(1));
}

TEST_F(UndoLogTest, GarbageCollectionKeepsEveryAssetStillNamed) {
  for (int64_t id : {1, 2, 3, 4}) add_asset(project(), id);
  // Each asset is named in a different place: 1 in the command, 2 in the inverse, 3 in the
  // snapshot planted below, nested inside an array under an unrelated key, and 4 nowhere. Only 4
  // is deleted.
  ASSERT_TRUE(record_undo_entry(project(), cmd(AddConnectedClip{image_on_clip_one(1)}),
                                cmd(SetConnectedClipContent{1, ConnectedVideo{2}}),
                                EditOrigin::Timeline, transcript_, TimelineRecord{}));
  exec(
      project().connection(),
      "INSERT INTO meta (key, value) VALUES ('edit_timeline_snapshot', '{\"x\":[{\"asset\":3}]}')");
  EXPECT_EQ(collect_garbage_assets(project().connection()), 1);
  EXPECT_EQ(column("SELECT asset_id FROM connected_assets ORDER BY asset_id"),
            (std::vector<std::string>{"1", "2", "3"}));
}
}  // namespace
}  // namespace vc
