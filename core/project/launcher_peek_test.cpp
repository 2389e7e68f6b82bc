/*
 * Checks what a peek reports for project files in different states, and that looking at them
 * leaves them as they were. The fixture writes a real project to disk and lets its handle go out
 * of scope. Tests then peek at the file as it is, or first change it with plain SQL. The summary
 * stored in meta and the probe text of the source feed different fields of the result, so a test
 * can spoil the first and see the second still arrive. The later tests run the building blocks
 * alone: probe parsing, URI escaping, frame keys and the emptiness check.
 */
#include "core/project/launcher_peek.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/project/launcher_summary.h"
#include "core/project/meta.h"
#include "core/project/project_testing.h"
#include "core/project/sources.h"

namespace vc {
namespace {

namespace fs = std::filesystem;
using project_testing::exec;
using project_testing::exec_on_file;
using project_testing::file_bytes;
using project_testing::make_file_at_version;
using project_testing::make_project;
using project_testing::TempDir;

using project_testing::kHashA;
using project_testing::kHashB;

// What a peek must leave alone: the bytes, the time and the absent sidecars.
struct FileSnapshot {
  std::string bytes;
  fs::file_time_type modified;
  bool operator==(const FileSnapshot&) const = default;
};

// Taken once before and once after the call under test; the bytes catch a changed page, the time
// catches a rewrite with the same content.
FileSnapshot snapshot(const fs::path& path) {
  return {file_bytes(path), fs::last_write_time(path)};
}

// Appends to the whole file name, as SQLite does: "Show.vellumcast" gives "Show.vellumcast-shm".
// The path operator "/" would add a folder level instead.
fs::path sidecar(const fs::path& path, std::string_view suffix) {
  return fs::path(path.native() + std::string(suffix));
}

class LauncherPeekTest : public ::testing::Test {
 protected:
  // A closed project in a folder whose name needs escaping in a URI, with one
  // placed video source and a launcher summary of that source.
  fs::path make_placed_project(std::string_view summary_hash = "") {
    const fs::path path = folder_ / "a#b%c?/Show.vellumcast";
    fs::create_directories(path.parent_path());
    const fs::path media = folder_.write("a#b%c?/media/a.mp4", "a");
    auto project = create_project(path);
    // EXPECT rather than ASSERT, because a fatal gtest assertion returns void and this helper
    // returns a path.
    EXPECT_TRUE(project) << project.error().text();
    EXPECT_TRUE(import_source(*project, media, kHashA,
                              R"({"duration_micros":4000000,"has_video":true,"has_audio":false})",
                              true, 4000000, std::nullopt, std::nullopt));
    EXPECT_TRUE(refresh_launcher_summary(*project, "Hello there", 1500000, 2000000, 3000000));
    // Overwrites the summary just stored with one that differs in its source hash, so a test can
    // pair the words and times with a source that the project does not hold. An empty argument
    // keeps the refreshed summary.
    if (!summary_hash.empty()) {
      LauncherSummary summary{"Hello there", 1500000, 2000000, std::string(summary_hash), 3000000};
      EXPECT_TRUE(set_meta_value(project->connection(), "launcher_summary",
                                 serialize_launcher_summary(summary)));
    }
    // Kept for the tests, which expect the frame's source_path to be this file.
    media_ = media;
    return path;
  }

  TempDir folder_;
  fs::path media_;
};

TEST_F(LauncherPeekTest, ACleanlyClosedProjectOpensImmutableAndIsLeftUntouched) {
  const fs::path path = make_placed_project();
  // Without a "-shm" the peek takes its immutable path, which is the one this test is about; a
  // leftover index file would silently test the other path.
  ASSERT_FALSE(fs::exists(sidecar(path, "-shm")));
  const FileSnapshot before = snapshot(path);

  auto peek = peek_project_for_launcher(path);
  ASSERT_TRUE(peek) << peek.error().detail;
  EXPECT_EQ(peek->name, "Show");
  EXPECT_EQ(peek->modified_ms, project_modified_ms(path));
  EXPECT_TRUE(peek->modified_ms.has_value());
  // The words, the output duration and the clip duration come from the summary, the source
  // duration and both flags from the probe text. The two durations differ (2000000 and 4000000),
  // so a mix-up would show.
  EXPECT_EQ(peek->schema_version, 7);
  EXPECT_EQ(peek->opening_words, "Hello there");
  EXPECT_EQ(peek->output_duration_micros, 3000000);
  EXPECT_EQ(peek->first_clip_duration_micros, 2000000);
  EXPECT_EQ(peek->source_duration_micros, 4000000);
  EXPECT_EQ(peek->has_video, true);
  EXPECT_EQ(peek->has_audio, false);
  // The frame starts at the summary's 1500000 because the summary belongs to the same source.
  EXPECT_EQ(peek->frame, (LauncherFrameRef{kHashA, media_.string(), 1500000}));
  EXPECT_EQ(peek->degraded, std::nullopt);

  EXPECT_FALSE(fs::exists(sidecar(path, "-shm")));
  EXPECT_FALSE(fs::exists(sidecar(path, "-wal")));
  EXPECT_EQ(snapshot(path), before);
}

TEST_F(LauncherPeekTest, ASummaryOfAnotherSourceOrVersionKeepsOnlyTheSourceFields) {
  const fs::path other_hash = make_placed_project(kHashB);
  auto peek = peek_project_for_launcher(other_hash);
  ASSERT_TRUE(peek);
  EXPECT_EQ(peek->opening_words, "Hello there");
  ASSERT_TRUE(peek->frame);
  // The summary names kHashB but the source is kHashA, so its start of 1500000 is a time in other
  // media. The frame falls back to 0, while the opening words are still used.
  EXPECT_EQ(peek->frame->start_micros, 0);

  // A summary of version 2 does not read at all, so the words and both summary durations vanish.
  // What remains comes from the source row and its probe text.
  exec_on_file(other_hash, R"(UPDATE meta SET value = '{"v":2,"openingWords":"x"}' )"
                           "WHERE key = 'launcher_summary'");
  auto v2 = peek_project_for_launcher(other_hash);
  ASSERT_TRUE(v2);
  EXPECT_EQ(v2->opening_words, std::nullopt);
  EXPECT_EQ(v2->output_duration_micros, std::nullopt);
  EXPECT_EQ(v2->first_clip_duration_micros, std::nullopt);
  EXPECT_EQ(v2->source_duration_micros, 4000000);
  EXPECT_EQ(v2->frame, (LauncherFrameRef{kHashA, media_.string(), 0}));
}

TEST_F(LauncherPeekTest, AProjectHeldByAWriterIsBusyAtOnce) {
  const fs::path path = folder_ / "Open.vellumcast";
  auto project = create_project(path);
  ASSERT_TRUE(project);
  // The open exclusive transaction is never committed and lasts as long as the project variable,
  // so the lock is still held during the peek. With a busy timeout of 0 the peek does not wait for
  // it.
  exec(project->connection(),
       "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; "
       "INSERT INTO meta (key, value) VALUES ('hotwords', 'x')");
  // The "-shm" must be there, or the peek could answer CantOpen for a non-empty "-wal" instead of
  // reaching the lock.
  ASSERT_TRUE(fs::exists(sidecar(path, "-shm")));
  auto peek = peek_project_for_launcher(path);
  // A locked file is a partial success and not an error: the name comes from the path, so the
  // launcher can still show a card.
  ASSERT_TRUE(peek) << peek.error().detail;
  EXPECT_EQ(peek->degraded, PeekDegradation::Busy);
  EXPECT_EQ(peek->name, "Open");
  EXPECT_EQ(peek->opening_words, std::nullopt);
  EXPECT_FALSE(table_is_empty(path));
}

// Another window's session holds its lock, which the peek neither needs nor takes.
TEST_F(LauncherPeekTest, AProjectOpenInASessionIsRead) {
  const fs::path path = make_placed_project();
  // The session has to stay in scope until the peek is done; closed earlier, this would only
  // repeat the clean-close case.
  auto project = open_project(path);
  ASSERT_TRUE(project) << project.error().text();
  auto peek = peek_project_for_launcher(path);
  ASSERT_TRUE(peek) << peek.error().detail;
  EXPECT_EQ(peek->name, "Show");
  EXPECT_EQ(peek->opening_words, "Hello there");
}

TEST_F(LauncherPeekTest, AWalWithoutItsIndexIsNotOpened) {
  const fs::path live = folder_ / "Live.vellumcast";
  auto project = create_project(live);
  ASSERT_TRUE(project);
  // Leaves a row in the "-wal" of a project that is still open. The copy has to be made before the
  // project closes, since the last connection to close normally moves the log into the database
  // and deletes it.
  exec(project->connection(), "INSERT INTO meta (key, value) VALUES ('hotwords', 'x')");
  const fs::path copy = folder_ / "Copy.vellumcast";
  fs::copy_file(live, copy);
  // Only the "-wal" is copied. A non-empty log without its "-shm" is the state in which the peek
  // does not open the file.
  fs::copy_file(sidecar(live, "-wal"), sidecar(copy, "-wal"));
  ASSERT_GT(fs::file_size(sidecar(copy, "-wal")), 0u);

  auto peek = peek_project_for_launcher(copy);
  ASSERT_TRUE(peek);
  // Comparing the whole struct also proves that no other field was filled, not even the schema
  // version.
  ProjectPeek expected;
  expected.name = "Copy";
  expected.modified_ms = project_modified_ms(copy);
  expected.degraded = PeekDegradation::CantOpen;
  EXPECT_EQ(*peek, expected);
  EXPECT_FALSE(fs::exists(sidecar(copy, "-shm")));
}

TEST_F(LauncherPeekTest, FilesThatAreNoProjectAndMissingFiles) {
  const fs::path plain_db = folder_ / "plain.vellumcast";
  exec_on_file(plain_db, "CREATE TABLE t (x)");
  fs::create_directories(folder_ / "folder.vellumcast");
  // Opening a pipe for reading normally blocks until a writer comes, so a peek that opened it that
  // way would hang here instead of failing.
  ASSERT_EQ(::mkfifo((folder_ / "pipe.vellumcast").c_str(), 0644), 0);
  // The 50 bytes are less than the 100-byte header, while the 200 bytes are long enough but have
  // the wrong start. The plain database passes the header check and is refused only for what it
  // contains.
  const struct {
    fs::path path;
    PeekFailed expected;
  } cases[] = {
      {folder_.write("short.vellumcast", std::string(50, 'S')), {PeekFailure::NotAProject, ""}},
      {folder_.write("text.vellumcast", std::string(200, 't')), {PeekFailure::NotAProject, ""}},
      {folder_ / "folder.vellumcast", {PeekFailure::NotAProject, ""}},
      {folder_ / "pipe.vellumcast", {PeekFailure::NotAProject, ""}},
      {plain_db, {PeekFailure::NotAProject, ""}},
      {folder_ / "gone.vellumcast",
       {PeekFailure::NotFound, (folder_ / "gone.vellumcast").string()}},
  };
  for (const auto& c : cases) {
    auto peek = peek_project_for_launcher(c.path);
    ASSERT_FALSE(peek) << c.path;
    EXPECT_EQ(peek.error(), c.expected) << c.path;
  }
}

TEST_F(LauncherPeekTest, ANewerSchemaIsReadNoFurther) {
  const fs::path path = make_placed_project();
  // Newer than the 7 that a project has here. The file still holds its summary and source, yet the
  // peek reports the version number and reads none of them.
  exec_on_file(path, "UPDATE meta SET value = '9' WHERE key = 'schema_version'");
  auto peek = peek_project_for_launcher(path);
  ASSERT_TRUE(peek);
  ProjectPeek expected;
  expected.name = "Show";
  expected.modified_ms = project_modified_ms(path);
  expected.schema_version = 9;
  expected.degraded = PeekDegradation::NewerSchema;
  EXPECT_EQ(*peek, expected);
}

TEST_F(LauncherPeekTest, TheFirstSourceThroughOldClipsOrTheLowestId) {
  const fs::path v4 = folder_ / "Old.vellumcast";
  make_file_at_version(v4, 4);
  // The only clip uses source 2, so a peek that simply took the lowest id would return kHashA and
  // fail.
  exec_on_file(v4,
               "INSERT INTO sources (source_id, rel_path, content_hash, probe_json) VALUES "
               "(1, 'one.wav', '" +
                   kHashA + "', '{}'), (2, 'two.mp4', '" + kHashB +
                   R"(', '{"duration":"1001/30"}');)"
                   "INSERT INTO clips (track_id, source_id, position, axis_num, axis_den, "
                   "src_in_num, src_in_den, src_out_num, src_out_den) VALUES "
                   "(1, 2, 0, 0, 1, 0, 1, 1, 1)");
  auto old = peek_project_for_launcher(v4);
  ASSERT_TRUE(old) << old.error().detail;
  // Still 4 after the peek, so the old file was read through its clips table without being
  // migrated.
  EXPECT_EQ(old->schema_version, 4);
  EXPECT_EQ(old->frame, (LauncherFrameRef{kHashB, (folder_ / "two.mp4").string(), 0}));
  // 1001/30 seconds is 33.3666… seconds, or 33366666.67 microseconds, which rounds up to 33366667.
  EXPECT_EQ(old->source_duration_micros, 33366667);

  // With nothing placed, the choice falls to the lowest id, source 1. Its probe text is "{}", so
  // the flags are absent rather than false.
  exec_on_file(v4, "DELETE FROM clips");
  auto unplaced = peek_project_for_launcher(v4);
  ASSERT_TRUE(unplaced);
  ASSERT_TRUE(unplaced->frame);
  EXPECT_EQ(unplaced->frame->content_hash, kHashA);
  EXPECT_EQ(unplaced->has_video, std::nullopt);
}

TEST(LauncherPeekProbe, DurationAndFlags) {
  // A negative "duration" gives none, whether number or text, but an integer "duration_micros" is
  // passed on as it is, even -5. The value 1.5 is no integer, so the reader goes on to "duration",
  // and 2 seconds become 2000000. The huge 1e300 saturates instead of failing.
  const struct {
    const char* probe_json;
    std::optional<int64_t> duration;
  } cases[] = {
      {R"({"duration":"1001/30"})", 33366667},
      {R"({"duration":-1})", std::nullopt},
      {R"({"duration":"-1"})", std::nullopt},
      {R"({"duration_micros":5,"duration":9})", 5},
      {R"({"duration_micros":-5})", -5},
      {R"({"duration_micros":1.5,"duration":2})", 2000000},
      {R"({"duration":"2.5"})", 2500000},
      {R"({"duration":"1/0"})", std::nullopt},
      {R"({"duration":"a/2"})", std::nullopt},
      {R"({"duration":1e300})", INT64_MAX},
      {R"({"duration":true})", std::nullopt},
      {R"([1])", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(probe_duration_micros(std::string_view(c.probe_json)), c.duration) << c.probe_json;
  }
  EXPECT_EQ(probe_flag(R"({"has_video":true,"has_audio":1})", "has_video"), true);
  // The number 1 does not count as true; only a JSON boolean gives a flag.
  EXPECT_EQ(probe_flag(R"({"has_video":true,"has_audio":1})", "has_audio"), std::nullopt);
  EXPECT_EQ(probe_flag("{", "has_video"), std::nullopt);
}

TEST(LauncherPeekUri, EscapesWhatAUriReservesAndKeepsTheRest) {
  // An unescaped "?" would start the query and "#" a fragment, cutting the file name short. A path
  // starting with "//" gets an empty authority in front, hence four slashes; otherwise "srv" would
  // be read as the host.
  const struct {
    const char* path;
    bool immutable;
    std::optional<std::string> uri;
  } cases[] = {
      {"/d/a#b/p.vellumcast", false, "file:/d/a%23b/p.vellumcast?mode=ro"},
      {"/d/50%/q?.vellumcast", true, "file:/d/50%25/q%3f.vellumcast?mode=ro&immutable=1"},
      {"rel/p.vellumcast", false, "file:rel/p.vellumcast?mode=ro"},
      {"/d/a\\b.vellumcast", false, "file:/d/a\\b.vellumcast?mode=ro"},
      {"//srv/p.vellumcast", false, "file:////srv/p.vellumcast?mode=ro"},
      {"/d/\xff.vellumcast", false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_only_project_uri(c.path, c.immutable), c.uri) << c.path;
  }
}

TEST(LauncherFrameKey, AcceptsOnlyLowerHexOfAtMost128AndAStartFromZero) {
  // The pairs sit on the limits: 128 characters pass and 129 fail, a start of 0 passes and -1
  // fails. One capital "D" or one "g" is enough to refuse a hash.
  const struct {
    std::string hash;
    int64_t start;
    bool accepted;
  } cases[] = {
      {kHashA, 0, true},    {std::string(128, 'f'), 7, true},
      {"", 0, false},       {std::string(129, 'f'), 0, false},
      {"abcDef", 0, false}, {"0123", -1, false},
      {"01g3", 0, false},
  };
  for (const auto& c : cases) {
    const auto key = launcher_frame_key(c.hash, c.start);
    EXPECT_EQ(key.has_value(), c.accepted) << c.hash << " " << c.start;
    if (key) {
      // The cast cannot wrap, since a key exists only for a start of 0 or more.
      EXPECT_EQ(*key, (LauncherFrameKey{c.hash, static_cast<uint64_t>(c.start)}));
    }
  }
}

TEST(TableIsEmpty, OnlyAnUntouchedProjectAndNeverWrites) {
  TempDir folder;
  const fs::path fresh = folder / "Untitled.vellumcast";
  make_project(fresh);
  const FileSnapshot before = snapshot(fresh);
  EXPECT_TRUE(table_is_empty(fresh));
  EXPECT_EQ(snapshot(fresh), before);
  EXPECT_FALSE(fs::exists(sidecar(fresh, "-shm")));

  // Each statement fills one of the four tables on its own, so a check that forgot a table fails
  // on its row. The placement names a source that does not exist; foreign keys are switched off to
  // allow that, which keeps sources empty.
  const std::string rows[] = {
      "INSERT INTO sources (source_id, rel_path, content_hash, probe_json) VALUES (1, 'a', '" +
          kHashA + "', '{}')",
      "PRAGMA foreign_keys = OFF; INSERT INTO placements (track_id, source_id, position, "
      "axis_num, axis_den, src_in_num, src_in_den, src_out_num, src_out_den) VALUES "
      "(1, 1, 0, 0, 1, 0, 1, 1, 1)",
      "INSERT INTO undo_log (kind, command_json, inverse_json) VALUES ('k', '{}', '{}')",
      "INSERT INTO connected_assets (kind, rel_path, content_hash, byte_len, width, height) "
      "VALUES ('image', 'i.png', '" +
          kHashB + "', 1, 1, 1)",
  };
  for (const std::string& row : rows) {
    const fs::path path = folder / "Touched.vellumcast";
    // Every round starts from a fresh project, or the row of the round before would already make
    // the answer false. On the first round there is nothing to remove, which is no error.
    fs::remove(path);
    make_project(path);
    exec_on_file(path, row);
    EXPECT_FALSE(table_is_empty(path)) << row;
  }
  // A file that cannot be read as a project must not pass for an empty one, so the answer is false
  // here too.
  EXPECT_FALSE(table_is_empty(folder / "missing.vellumcast"));
  EXPECT_FALSE(table_is_empty(folder.write("text.vellumcast", std::string(200, 't'))));
  EXPECT_FALSE(table_is_empty(folder.path()));
}

}  // namespace
}  // namespace vc
