/*
 * Copies a project with save_project_as and checks both the copy and the source on disk. The
 * fixture creates a project in a temporary folder and keeps it open, so tests add rows through its
 * live connection while the copy is made by path. Results are read back through raw connections,
 * by reopening the copy, or as folder listings that show whether a refused or failed copy left
 * something behind. An asset reaches the copy only if a snapshot or the undo log names it, so
 * tests that follow assets name them first.
 */
#include "core/project/save_as.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/edit/edit_model_testing.h"
#include "core/project/project_testing.h"
#include "core/project/session_load.h"
#include "core/project/session_load_testing.h"
#include "core/project/undo_log.h"

namespace vc {
namespace {

namespace fs = std::filesystem;
using project_testing::exec;
using project_testing::file_bytes;
using project_testing::raw_connection;
using project_testing::TempDir;
using project_testing::write_file;

// Lists one level, folders included, by bare file name; a set makes two listings comparable
// whatever order the directory yields.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// Reads the first column as text over a connection of its own. A failing step ends the loop like
// the last row does, so an error shows up as a list that is too short.
std::vector<std::string> column_of(const fs::path& file, std::string_view sql) {
  SqliteConnection connection = raw_connection(file);
  std::vector<std::string> values;
  auto statement = connection.prepare(sql);
  EXPECT_TRUE(statement) << sql;
  while (statement && statement->step().value_or(false)) {
    values.emplace_back(statement->column_text(0));
  }
  return values;
}

// The open project /a/p.vellumcast with /a/media/x.mp4 beside it.
class SaveAsTest : public ::testing::Test {
 protected:
  // x.mp4 really exists on disk, which the path test relies on to tell a present file from a
  // missing one. A fatal failure here keeps the test body from running, so session() can
  // dereference project_ unchecked.
  void SetUp() override {
    fs::create_directories(root_ / "a" / "media");
    write_file(root_ / "a" / "media" / "x.mp4", "media");
    auto created = create_project(source_);
    ASSERT_TRUE(created) << created.error().text();
    project_.emplace(std::move(*created));
  }
  SqliteConnection& session() { return project_->connection(); }

  // The hash is the id's digit repeated 64 times, which keeps the UNIQUE hashes apart. Ids stay
  // below 10: '0' + 10 is ':', which the column's hex CHECK refuses. The path goes into the SQL
  // unescaped, so it must hold no quote.
  void add_asset(int64_t id, std::string_view rel_path) {
    exec(session(), fmt::format("INSERT INTO connected_assets (asset_id, kind, rel_path, "
                                "content_hash, byte_len, width, height) VALUES ({}, 'image', "
                                "'{}', '{}', 5, 4, 4)",
                                id, rel_path, std::string(64, static_cast<char>('0' + id))));
  }
  // Names the assets under "asset" in a snapshot, so that the copy keeps them.
  void name_assets(std::string_view ids) {
    // Each character is one asset id: "12" becomes [{"asset":1},{"asset":2}]. A second call
    // replaces the first list, as key is the primary key of meta.
    std::string members;
    for (char id : ids)
      members += fmt::format("{}{{\"asset\":{}}}", members.empty() ? "" : ",", id);
    exec(session(), fmt::format("INSERT OR REPLACE INTO meta (key, value) VALUES "
                                "('edit_timeline_snapshot', '[{}]')",
                                members));
  }
  std::vector<std::string> asset_paths(const fs::path& file) {
    return column_of(file, "SELECT rel_path FROM connected_assets ORDER BY asset_id");
  }

  // Declared first because source_ is built from it, and so destroyed last, after project_ has
  // closed its file.
  TempDir root_;
  fs::path source_ = root_ / "a" / "p.vellumcast";
  std::optional<Project> project_;
};

TEST_F(SaveAsTest, StoredPathsAreReExpressedForTheCopysFolder) {
  exec(session(),
       "INSERT INTO sources (source_id, rel_path, content_hash, probe_json) VALUES "
       "(1, 'media/x.mp4', '" +
           std::string(64, 'f') + "', '{}')");
  struct Case {
    std::string_view stored;
    std::string copied;
  };
  // The copy goes from a to b. The file that exists gets a path relative to b; the two missing
  // ones become absolute, resolved against a with "." and ".." folded away. An absolute path stays
  // as it is, and the UNC form comes back with its leading slashes.
  const Case cases[] = {
      {"media/x.mp4", "../a/media/x.mp4"},
      {"media/gone.mp4", (root_ / "a" / "media" / "gone.mp4").string()},
      {"../up/./gone.mp4", (root_ / "up" / "gone.mp4").string()},
      {"/m/x.mp4", "/m/x.mp4"},
      {"UNC/srv/share/x.mp4", "//srv/share/x.mp4"},
  };
  std::vector<std::string> expected;
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Ids run from 1 in case order, the order in which asset_paths returns them.
    add_asset(static_cast<int64_t>(i + 1), cases[i].stored);
    expected.push_back(cases[i].copied);
  }
  // All five must be named, or the copy would drop their rows and the path lists could not match.
  name_assets("12345");
  fs::create_directories(root_ / "b");

  const fs::path target = root_ / "b" / "q.vellumcast";
  auto saved = save_project_as(source_, target);
  ASSERT_TRUE(saved) << saved.error().text();
  EXPECT_EQ(asset_paths(target), expected);
  EXPECT_EQ(column_of(target, "SELECT rel_path FROM sources"),
            std::vector<std::string>{"../a/media/x.mp4"});
  EXPECT_EQ(names_in(root_ / "b"), std::set<std::string>{"q.vellumcast"}) << "nothing left over";
  EXPECT_EQ(column_of(source_, "SELECT rel_path FROM sources"),
            std::vector<std::string>{"media/x.mp4"});
}

TEST_F(SaveAsTest, TheCopyKeepsOnlyTheAssetsSomethingNames) {
  add_asset(1, "media/x.mp4");
  add_asset(2, "media/x.mp4");
  add_asset(3, "media/x.mp4");
  name_assets("1");
  // Asset 2 appears only in a logged command, asset 3 nowhere; an undo or redo may still need 2,
  // so it has to survive.
  exec(session(),
       "INSERT INTO undo_log (kind, origin, command_json, inverse_json) VALUES "
       "('SetConnectedClipContent', "
       "'timeline', '{\"content\":{\"kind\":\"image\",\"asset\":2}}', '{}')");

  const fs::path target = root_ / "a" / "q.vellumcast";
  auto saved = save_project_as(source_, target);
  ASSERT_TRUE(saved) << saved.error().text();
  EXPECT_EQ(column_of(target, "SELECT asset_id FROM connected_assets ORDER BY asset_id"),
            (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(asset_paths(target), (std::vector<std::string>{"media/x.mp4", "media/x.mp4"}))
      << "the same folder: nothing rebased";
  EXPECT_EQ(asset_paths(source_).size(), 3u) << "the source file keeps every asset";
  EXPECT_EQ(column_of(target, "SELECT count(*) FROM undo_log"), std::vector<std::string>{"1"});
}

TEST_F(SaveAsTest, AnythingAtTheTargetRefusesTheCopy) {
  write_file(root_ / "a" / "full.vellumcast", "keep me");
  // SQLite opens a zero-byte file as a new, empty database, so the refusal must rest on the name
  // being taken and not on the content.
  write_file(root_ / "a" / "empty.vellumcast", "");
  fs::create_directory(root_ / "a" / "folder.vellumcast");
  const std::set<std::string> before = names_in(root_ / "a");
  for (std::string_view name : {"full.vellumcast", "empty.vellumcast", "folder.vellumcast"}) {
    auto saved = save_project_as(source_, root_ / "a" / name);
    ASSERT_FALSE(saved) << name;
    EXPECT_EQ(saved.error().kind, ProjectErrorKind::AlreadyExists);
  }
  EXPECT_EQ(file_bytes(root_ / "a" / "full.vellumcast"), "keep me");
  EXPECT_EQ(names_in(root_ / "a"), before);
}

TEST_F(SaveAsTest, TargetNamesAreTakenAsFileNames) {
  // The length is given because a plain C string would end at the NUL: 1 for q, 1 for the NUL and
  // 11 for the extension make 13.
  auto nul = save_project_as(source_, root_ / std::string("q\0.vellumcast", 13));
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().kind, ProjectErrorKind::Io);
  EXPECT_EQ(nul.error().text(), "path contains a NUL byte");

  // A lone E9 byte is not valid UTF-8; the message shows U+FFFD (EF BF BD) in its place.
  auto latin1 = save_project_as(source_, root_ / "caf\xE9.vellumcast");
  ASSERT_FALSE(latin1);
  EXPECT_EQ(latin1.error().text(), "project metadata is corrupt: non-UTF8 target path: " +
                                       (root_ / "caf\xEF\xBF\xBD.vellumcast").string());

  // Read as a URI, the part after "?" would be a parameter and no file of this full name would
  // appear.
  const fs::path uri_like = root_ / "a" / "file:q.vellumcast?mode=memory";
  ASSERT_TRUE(save_project_as(source_, uri_like));
  EXPECT_TRUE(fs::is_regular_file(uri_like));
  auto opened = open_project(uri_like);
  EXPECT_TRUE(opened) << opened.error().text();
}

TEST_F(SaveAsTest, AFailureAfterTheCopyLeavesNoTarget) {
  // Text the asset collection's json_tree cannot read, with an asset to collect.
  add_asset(1, "media/x.mp4");
  // meta.value has no json_valid CHECK, so this insert succeeds and the bad text is met only
  // during the save.
  exec(session(), "INSERT INTO meta (key, value) VALUES ('edit_state_snapshot', 'not json')");
  const std::set<std::string> before = names_in(root_ / "a");
  const fs::path target = root_ / "a" / "q.vellumcast";
  auto saved = save_project_as(source_, target);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, ProjectErrorKind::Sqlite);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(names_in(root_ / "a"), before);
}

TEST_F(SaveAsTest, TheCopyReopensToTheSameEdit) {
  session_load_testing::add_ten_second_transcript(*project_);
  auto opened = load_project_session(*project_);
  ASSERT_TRUE(opened && *opened);
  EditModel& model = **opened;
  using vc::testing::cmd;
  // Each command is applied in memory and then logged from the newest undo entry, so model and
  // file hold the same history.
  for (const Command& command :
       {cmd(BladeAt{{5, 2}}), cmd(CorrectWord{12, "too"}), cmd(ToggleStrike{{{1, 1}, {2, 1}}})}) {
    ASSERT_TRUE(apply_command(model, command, EditOrigin::Text));
    const UndoEntry& entry = model.undo.back();
    ASSERT_TRUE(record_undo_entry(*project_, entry.command, entry.inverse, EditOrigin::Text,
                                  model.transcript,
                                  TimelineRecord{entry.clip_ids, entry.birth_transition}));
  }
  ASSERT_TRUE(undo_command(model));
  // The undo above changed only the model. Of three logged entries two remain applied, so the copy
  // must reopen with one to redo.
  ASSERT_TRUE(write_undo_cursor(*project_, 2));

  const fs::path target = root_ / "q.vellumcast";
  ASSERT_TRUE(save_project_as(source_, target));
  auto copy = open_project(target);
  ASSERT_TRUE(copy) << copy.error().text();
  auto reopened = load_project_session(*copy);
  ASSERT_TRUE(reopened && *reopened);
  EXPECT_EQ((*reopened)->edit_state, model.edit_state);
  EXPECT_EQ((*reopened)->redo.size(), 1u);
}

}  // namespace
}  // namespace vc
