/*
 * Runs the source functions against a real project database in a temporary folder and checks both
 * their replies and the rows they leave. The fixture builds a fresh project for each test, so ids
 * can be written out: the first imported source and its placement are both 1. Its helpers import a
 * file, fill the tables that hang on a source and count what survives, while raw SQL sets up other
 * states directly. Hashes are plain arguments here, so two files are the same source when the test
 * says so, whatever their bytes.
 */
#include "core/project/sources.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/project/meta.h"
#include "core/project/project_testing.h"

namespace vc {
namespace {

namespace fs = std::filesystem;
using project_testing::exec;
using project_testing::TempDir;

using project_testing::kHashA;
using project_testing::kHashB;
constexpr std::string_view kAudioProbe = R"({"has_video":false})";
constexpr std::string_view kVideoProbe = R"({"has_video":true})";

// A project in a temporary folder with two media files beside it.
class SourcesTest : public ::testing::Test {
 protected:
  // Both files sit below the project's folder, so their stored paths come out relative, as in
  // "media/a.wav". A failed ASSERT here makes googletest skip the test body, so project() is not
  // reached while project_ is empty.
  void SetUp() override {
    media_a_ = folder_.write("media/a.wav", "a");
    media_b_ = folder_.write("media/b.mp4", "b");
    auto created = create_project(folder_ / "show.vellumcast");
    ASSERT_TRUE(created) << created.error().text();
    project_.emplace(std::move(*created));
  }

  Project& project() { return *project_; }
  SqliteConnection& connection() { return project_->connection(); }

  // ASSERT cannot be used in a function that returns a value, so a failed import is recorded and
  // the caller goes on with ids of 0. The default duration is 2.5 seconds.
  ImportedSource import(const fs::path& media, const std::string& hash, bool has_video = false,
                        int64_t duration_micros = 2500000,
                        std::optional<uint32_t> fps_num = std::nullopt,
                        std::optional<uint32_t> fps_den = std::nullopt) {
    auto imported = import_source(project(), media, hash, has_video ? kVideoProbe : kAudioProbe,
                                  has_video, duration_micros, fps_num, fps_den);
    EXPECT_TRUE(imported) << imported.error().text();
    return imported.value_or(ImportedSource{});
  }

  int64_t count(std::string_view sql) {
    auto value = query_int64(connection(), sql);
    EXPECT_TRUE(value) << sql << ": " << value.error().message;
    return value.value_or(-1);
  }

  std::vector<std::string> rows(std::string_view sql) {
    return project_testing::query_rows(connection(), sql);
  }

  // Words, a correction, a speaker, a region and an annotation on the source's
  // words, and the edit history in meta.
  void add_work(SourceId source_id) {
    const std::string id = std::to_string(source_id.value);
    // The order matters: the word takes last_insert_rowid() as its speaker, then the correction
    // takes it as its word. The annotation uses MAX(word_id) because the correction's insert comes
    // between. Five tables get one row each, the 5 that work_rows() reports.
    exec(connection(),
         "INSERT INTO speakers (source_id, label) VALUES (" + id +
             ", 'Host');"
             "INSERT INTO words (source_id, seq, text, start_num, start_den, end_num, "
             "end_den, speaker_id) VALUES (" +
             id +
             ", 0, 'hi', 0, 1, 1, 1, "
             "last_insert_rowid());"
             "INSERT INTO corrections (word_id, display_text) VALUES "
             "(last_insert_rowid(), 'Hi');"
             "INSERT INTO annotations (kind, anchor_word_id) VALUES "
             "('chapter', (SELECT MAX(word_id) FROM words));"
             "INSERT INTO non_speech_regions (source_id, start_num, start_den, end_num, "
             "end_den) VALUES (" +
             id + ", 1, 1, 2, 1);");
    // REPLACE lets this run twice in one test: 'hotwords' outlives a reset and would collide with
    // a plain INSERT. That key is the control, a meta value the reset must not touch.
    exec(connection(),
         "INSERT INTO undo_log (kind, command_json, inverse_json) VALUES ('k', '{}', '{}');"
         "INSERT OR REPLACE INTO meta (key, value) VALUES ('undo_cursor', '1'), "
         "('edit_state_snapshot', '{}'), ('edit_timeline_snapshot', '{}'), "
         "('launcher_summary', '{}'), ('hotwords', 'kept');");
  }

  // Words, speakers and regions are counted for the given source, but corrections and annotations
  // for the whole project. The sum therefore suits tests where one source at a time has work.
  int64_t work_rows(SourceId source_id) {
    const std::string id = std::to_string(source_id.value);
    return count("SELECT (SELECT COUNT(*) FROM words WHERE source_id = " + id +
                 ") + (SELECT COUNT(*) FROM speakers WHERE source_id = " + id +
                 ") + (SELECT COUNT(*) FROM non_speech_regions WHERE source_id = " + id +
                 ") + (SELECT COUNT(*) FROM corrections) + (SELECT COUNT(*) FROM annotations)");
  }

  TempDir folder_;
  fs::path media_a_;
  fs::path media_b_;
  // Declared last and so destroyed first, while folder_ still exists. It is optional because the
  // project is only created in SetUp.
  std::optional<Project> project_;
};

TEST_F(SourcesTest, ImportPlacesAnAudioFileOnTheAudioTrackAndTheSameFileAgainChangesNothing) {
  const ImportedSource first = import(media_a_, kHashA);
  EXPECT_EQ(first, (ImportedSource{1, 1, false}));
  EXPECT_EQ(rows("SELECT rel_path, content_hash = '" + kHashA + "', probe_json FROM sources"),
            (std::vector<std::string>{"media/a.wav|1|" + std::string(kAudioProbe)}));
  // Times are stored as numerator and denominator, and the end of the source range is not reduced:
  // 2.5 seconds is 2500000/1000000, not 5/2.
  EXPECT_EQ(rows("SELECT t.kind, p.source_id, p.position, p.axis_num, p.axis_den, p.src_in_num, "
                 "p.src_in_den, p.src_out_num, p.src_out_den FROM placements p JOIN tracks t "
                 "USING (track_id)"),
            (std::vector<std::string>{"audio|1|0|0|1|0|1|2500000|1000000"}));

  add_work(1);
  // total_changes() also counts updates that store the same value, so an equal count shows that
  // the second import changed no row at all.
  const int64_t changes = connection().total_changes();
  EXPECT_EQ(import(media_a_, kHashA), (ImportedSource{1, 1, true}));
  EXPECT_EQ(connection().total_changes(), changes);
  EXPECT_EQ(work_rows(1), 5);
  EXPECT_EQ(count("SELECT COUNT(*) FROM undo_log"), 1);
}

TEST_F(SourcesTest, ImportingAnotherFileResetsThePlacedSourceAndReimportingFindsItByHash) {
  import(media_a_, kHashA);
  add_work(1);

  const ImportedSource second = import(media_b_, kHashB, true);
  EXPECT_EQ(second.source_id, 2);
  EXPECT_FALSE(second.already_placed);
  EXPECT_EQ(work_rows(1), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM undo_log"), 0);
  // Asks for the four history keys as well; only 'hotwords' coming back shows that the reset
  // leaves unrelated meta values in place.
  EXPECT_EQ(rows("SELECT key FROM meta WHERE key IN ('undo_cursor', 'edit_state_snapshot', "
                 "'edit_timeline_snapshot', 'launcher_summary', 'hotwords')"),
            (std::vector<std::string>{"hotwords"}));
  EXPECT_EQ(rows("SELECT source_id FROM sources ORDER BY source_id"),
            (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(rows("SELECT t.kind, p.source_id, p.position FROM placements p JOIN tracks t "
                 "USING (track_id)"),
            (std::vector<std::string>{"video|2|0"}));

  add_work(2);
  // Two files now stand for hash A: the copy to import and a new one at the stored path. As that
  // path still names a file, source 1 is found by its hash and keeps "media/a.wav".
  fs::rename(media_a_, folder_ / "media/a-copy.wav");
  folder_.write("media/a.wav", "a");  // the stored path stays live
  const ImportedSource again = import(folder_ / "media/a-copy.wav", kHashA);
  EXPECT_EQ(again.source_id, 1);
  EXPECT_FALSE(again.already_placed);
  EXPECT_EQ(work_rows(2), 0);
  EXPECT_EQ(rows("SELECT rel_path FROM sources WHERE source_id = 1"),
            (std::vector<std::string>{"media/a.wav"}));
  EXPECT_EQ(rows("SELECT t.kind, p.source_id, p.position FROM placements p JOIN tracks t "
                 "USING (track_id)"),
            (std::vector<std::string>{"audio|1|0"}));
}

TEST_F(SourcesTest, ReimportingAMovedFileTakesItsNewPathAndProbe) {
  import(media_a_, kHashA);
  import(media_b_, kHashB, true);
  // B had to be imported first: while A is the placed file, importing it again changes nothing,
  // and its path would stay as it was.
  const fs::path moved = folder_ / "moved/a.wav";
  fs::create_directories(moved.parent_path());
  fs::rename(media_a_, moved);

  // Called directly because the helper would pass the same probe text as before, which could not
  // show that the probe facts are replaced too.
  auto imported = import_source(project(), moved, kHashA, R"({"moved":true})", false, 1000,
                                std::nullopt, std::nullopt);
  ASSERT_TRUE(imported) << imported.error().text();
  EXPECT_EQ(imported->source_id, 1);
  EXPECT_EQ(rows("SELECT rel_path, probe_json FROM sources WHERE source_id = 1"),
            (std::vector<std::string>{R"(moved/a.wav|{"moved":true})"}));
  auto media = resolve_source_media_path(project(), 1);
  ASSERT_TRUE(media) << media.error().text();
  EXPECT_EQ(*media, SourceMedia(SourceMediaPresent{moved}));
}

TEST_F(SourcesTest, AFailedImportLeavesTheProjectAsItWas) {
  import(media_a_, kHashA);
  add_work(1);
  const std::vector<std::string> before = rows("SELECT * FROM placements");

  // Both failing imports carry the rate 25/1, so that the last check can tell whether either of
  // them stored it.
  auto unrelatable =
      import_source(project(), folder_ / "nowhere.wav", kHashB, "{}", false, 1, 25, 1);
  ASSERT_FALSE(unrelatable);
  EXPECT_EQ(unrelatable.error().kind, ProjectErrorKind::UnrelatablePath);

  // Without this row a file with video has no track to go on, and the error text is the one from
  // query_returned_no_rows(). The placed audio file keeps its own track.
  exec(connection(), "DELETE FROM tracks WHERE kind = 'video'");
  auto no_track = import_source(project(), media_b_, kHashB, "{}", true, 1, 25, 1);
  ASSERT_FALSE(no_track);
  EXPECT_EQ(no_track.error().text(), "Query returned no rows");

  // A transaction left open would make the next BEGIN on this connection fail.
  EXPECT_FALSE(connection().in_transaction());
  EXPECT_EQ(count("SELECT COUNT(*) FROM sources"), 1);
  EXPECT_EQ(rows("SELECT * FROM placements"), before);
  EXPECT_EQ(work_rows(1), 5);
  EXPECT_EQ(count("SELECT COUNT(*) FROM undo_log"), 1);
  EXPECT_EQ(rows("SELECT value FROM meta WHERE key = 'source_frame_rate'"),
            std::vector<std::string>{})
      << "the failed imports' rate is not stored";
}

// The rate lands with the placement, in its transaction; a file already placed
// leaves it alone.
TEST_F(SourcesTest, PlacingASourceStoresItsFrameRate) {
  const std::string_view kRate = "SELECT value FROM meta WHERE key = 'source_frame_rate'";
  import(media_b_, kHashB, true, 2500000, 30000, 1001);
  EXPECT_EQ(rows(kRate), std::vector<std::string>{"30000/1001"});
  import(media_b_, kHashB, true, 2500000, 25, 1);
  // The second import offers 25/1, but the file is already placed, so 30000/1001 stays.
  EXPECT_EQ(rows(kRate), std::vector<std::string>{"30000/1001"});
  import(media_a_, kHashA);
  // Placing a source without a rate removes the row, so the replaced file's rate does not linger.
  EXPECT_EQ(rows(kRate), std::vector<std::string>{});
}

TEST_F(SourcesTest, PrimarySourceIsTheFirstPlacementElseTheLowestSource) {
  auto none = get_primary_source(project());
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::nullopt);
  auto no_path = primary_source_media_path(project());
  ASSERT_TRUE(no_path);
  EXPECT_EQ(*no_path, std::nullopt);

  // Source 7 goes in before 4, so getting 4 shows that the id decides, not the order of insertion.
  exec(connection(),
       "INSERT INTO sources (source_id, rel_path, content_hash, probe_json) VALUES "
       "(7, 'media/b.mp4', '" +
           kHashB + "', '[]'), (4, 'gone.wav', '" + kHashA + "', '{}')");
  auto lowest = get_primary_source(project());
  ASSERT_TRUE(lowest);
  EXPECT_EQ(*lowest, (PrimarySource{4, "{}", std::nullopt}));
  auto lowest_path = primary_source_media_path(project());
  ASSERT_TRUE(lowest_path);
  EXPECT_EQ(*lowest_path, folder_ / "gone.wav");  // existence is not checked

  // Track 1 is the video track, as the expected kind below shows. The placement makes source 7
  // primary although 4 is still the lower id.
  exec(connection(),
       "INSERT INTO placements (track_id, source_id, position, axis_num, axis_den, "
       "src_in_num, src_in_den, src_out_num, src_out_den) VALUES "
       "(1, 7, 0, 0, 1, 0, 1, 1, 1)");
  auto placed = get_primary_source(project());
  ASSERT_TRUE(placed);
  EXPECT_EQ(*placed, (PrimarySource{7, "[]", TrackKind::Video}));
}

TEST_F(SourcesTest, SourceRowsAndTheirMedia) {
  import(media_b_, kHashB, true);
  import(media_a_, kHashA);
  // This path exists but is a folder, so it must count as missing.
  fs::create_directories(folder_ / "folder.wav");
  exec(connection(),
       "INSERT INTO sources (rel_path, content_hash, probe_json) VALUES "
       "('folder.wav', '" +
           std::string(64, 'c') + "', '{}')");

  auto listed = list_sources(project());
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed, (std::vector<SourceRow>{{1, "media/b.mp4", kHashB},
                                             {2, "media/a.wav", kHashA},
                                             {3, "folder.wav", std::string(64, 'c')}}));
  auto unknown = get_source(project(), 9);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text(), "unknown source id: 9");

  fs::remove(media_b_);
  const struct {
    SourceId id;
    SourceMedia expected;
  } cases[] = {
      {1, SourceMediaMissing{"media/b.mp4", kHashB}},
      {2, SourceMediaPresent{media_a_}},
      {3, SourceMediaMissing{"folder.wav", std::string(64, 'c')}},
  };
  for (const auto& c : cases) {
    auto media = resolve_source_media_path(project(), c.id);
    ASSERT_TRUE(media) << media.error().text();
    EXPECT_EQ(*media, c.expected) << c.id;
  }
  auto primary_path = primary_source_media_path(project());
  ASSERT_TRUE(primary_path);
  // Source 1 has the lower id, but source 2 was imported last and holds the placement.
  EXPECT_EQ(*primary_path, media_a_);
  EXPECT_EQ(resolve_source_media_path(project(), 9).error().kind, ProjectErrorKind::UnknownSource);
}

TEST_F(SourcesTest, ProbeFactsReadOneMemberInTheRangeOfItsType) {
  import(media_a_, kHashA);
  struct Case {
    const char* probe_json;
    std::optional<uint32_t> rate;
    std::optional<uint16_t> channels;
    std::optional<int64_t> duration;
  };
  // The second case has the largest values that fit, 4294967295 for u32 and 65535 for u16, and a
  // negative duration, which i64 allows. In the third, the rate and the duration are one past
  // their limits and the channels are well over. The fourth has a negative rate, 2.0, which does
  // not count as an integer, and a number in quotes. The fifth is an array, so it has no named
  // members.
  const Case cases[] = {
      {R"({"audio_rate":48000,"audio_channels":2,"duration_micros":1500000})", 48000, 2, 1500000},
      {R"({"audio_rate":4294967295,"audio_channels":65535,"duration_micros":-5})", 4294967295u,
       65535, -5},
      {R"({"audio_rate":4294967296,"audio_channels":70000,"duration_micros":9223372036854775808})",
       std::nullopt, std::nullopt, std::nullopt},
      {R"({"audio_rate":-1,"audio_channels":2.0,"duration_micros":"5"})", std::nullopt,
       std::nullopt, std::nullopt},
      {R"([48000])", std::nullopt, std::nullopt, std::nullopt},
      {"not json", std::nullopt, std::nullopt, std::nullopt},
  };
  exec(connection(), "PRAGMA ignore_check_constraints = ON");  // lets "not json" in
  for (const Case& c : cases) {
    auto stored = execute_cached(connection(), "UPDATE sources SET probe_json = ?1",
                                 std::string_view(c.probe_json));
    ASSERT_TRUE(stored) << stored.error().message;
    // value() throws on an error, so even unreadable probe text has to come back as a successful
    // none.
    EXPECT_EQ(probe_audio_rate(project(), 1).value(), c.rate) << c.probe_json;
    EXPECT_EQ(probe_audio_bitrate(project(), 1).value(), std::nullopt) << c.probe_json;
    EXPECT_EQ(probe_audio_channels(project(), 1).value(), c.channels) << c.probe_json;
    EXPECT_EQ(probe_duration_micros(project(), 1).value(), c.duration) << c.probe_json;
  }
  EXPECT_EQ(probe_audio_rate(project(), 9).error().kind, ProjectErrorKind::UnknownSource);
}

TEST_F(SourcesTest, VoiceTrackIsNoneWhenNullOrNegative) {
  import(media_a_, kHashA);
  // 0 is a real stream index and must not be taken for none.
  const struct {
    const char* stored;
    std::optional<int64_t> expected;
  } cases[] = {{"NULL", std::nullopt}, {"-1", std::nullopt}, {"0", 0}, {"3", 3}};
  for (const auto& c : cases) {
    exec(connection(), std::string("UPDATE sources SET voice_track = ") + c.stored);
    auto track = get_voice_track(project(), 1);
    ASSERT_TRUE(track) << track.error().text();
    EXPECT_EQ(*track, c.expected) << c.stored;
  }
  EXPECT_EQ(get_voice_track(project(), 2).error().text(), "unknown source id: 2");
}

TEST_F(SourcesTest, SetVoiceTrackStoresTheIndexOrClearsIt) {
  import(media_a_, kHashA);
  using Track = std::optional<uint32_t>;
  // The largest u32 must come back as 4294967295 and not wrap to -1, which would read as none. The
  // empty value comes last so that it has a stored 1 to clear.
  for (const Track track : {Track(4294967295u), Track(1), Track(std::nullopt)}) {
    ASSERT_TRUE(set_voice_track(project(), 1, track));
    EXPECT_EQ(get_voice_track(project(), 1).value(),
              track ? std::optional<int64_t>(*track) : std::nullopt);
  }
  // SQLite does not treat an UPDATE without a matching row as an error, so an unknown id needs a
  // report of its own.
  const int64_t changes = connection().total_changes();
  const auto unknown = set_voice_track(project(), 2, 1);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind, ProjectErrorKind::UnknownSource);
  EXPECT_EQ(unknown.error().text(), "unknown source id: 2");
  EXPECT_EQ(connection().total_changes(), changes);
}

TEST_F(SourcesTest, LauncherSummaryIsWrittenOnlyWhenItChanges) {
  auto empty = read_launcher_summary(project());
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, std::nullopt);

  EXPECT_EQ(refresh_launcher_summary(project(), "Hello", 0, 5000000, 9000000), true);
  EXPECT_EQ(read_launcher_summary(project()).value(),
            (LauncherSummary{"Hello", 0, 5000000, "", 9000000}));

  import(media_a_, kHashA);
  // The arguments are the same as before, yet the card changes, because the project now has a
  // primary source whose hash goes into it.
  EXPECT_EQ(refresh_launcher_summary(project(), "Hello", 0, 5000000, 9000000), true);
  const int64_t changes = connection().total_changes();
  EXPECT_EQ(refresh_launcher_summary(project(), "Hello", 0, 5000000, 9000000), false);
  EXPECT_EQ(connection().total_changes(), changes);
  EXPECT_EQ(read_launcher_summary(project()).value(),
            (LauncherSummary{"Hello", 0, 5000000, kHashA, 9000000}));
  EXPECT_EQ(refresh_launcher_summary(project(), "Hello!", 0, 5000000, 9000000), true);

  // Neither value decodes to a card, one being JSON and the other not even that; both must read as
  // none, not as an error.
  for (const char* stored : {R"({"v":2,"openingWords":"x"})", "garbage"}) {
    ASSERT_TRUE(set_meta_value(connection(), "launcher_summary", stored));
    auto read = read_launcher_summary(project());
    ASSERT_TRUE(read) << stored;
    EXPECT_EQ(*read, std::nullopt) << stored;
  }
}

}  // namespace
}  // namespace vc
