// The lifecycle requests over the fake host, with the seams that stop them
// at the points a race or a failure would.
#include "shell/road/project_lifecycle.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "core/base/file_stamp.h"
#include "core/ipc/op.h"
#include "core/ipc/reply.h"
#include "core/media/index_cache.h"
#include "core/media/media_testing.h"
#include "shell/app/shared_states.h"
#include "shell/app_state/app_state.h"
#include "shell/road/ipc_road.h"
#include "shell/road/road_testing.h"
#include "shell/road/welcome_project.h"

namespace vc::road {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// std::get throws when the answer holds something other than an invoke outcome, which fails the
// test at once. A rejection turns into prefixed text, so a comparison with an expected reply shows
// the reason in its failure message.
std::string reply_text(host::InvokeAnswer answer) {
  auto& outcome = std::get<host::InvokeOutcome>(answer);
  return outcome ? *outcome : "rejected: " + outcome.error();
}

// The library is the fixture's own, never the user's documents folder.
struct LifecycleFixture : RoadFixture {
  // Built from the base fixture's root, which is initialised first. This names the folder without
  // creating it, so tests that put files there themselves call create_directories.
  fs::path library = root / "Documents" / "Vellumcast";
  // The folder has to be stored before a test sends its first request, because the untitled and
  // welcome projects are placed by the stored library_dir.
  LifecycleFixture() {
    auto stored = app_state::change_app_state(stores(), [&](app_state::AppState& state) {
      state.library_dir = library.string();
      return app_state::Result<void>{};
    });
    EXPECT_TRUE(stored) << stored.error();
  }
  // The seams are reached without a fixture, so they outlive this one. Hooks capture a test's
  // locals by reference; left in place they would run in the next test with dangling references.
  ~LifecycleFixture() { lifecycle_seams() = {}; }
  host::Stores& stores() { return shell::shared_state<host::Stores>(app); }

  // The path goes into the JSON text unescaped, so it must be valid text without quotes or
  // backslashes. The default id of 2 reappears in the replies the tests compare.
  std::string open(const fs::path& path, uint64_t id = 2) {
    return reply_text(
        request(fmt::format(R"({{"id":{},"op":"openProject","path":"{}"}})", id, path.string())));
  }
  std::string new_untitled(uint64_t id = 1) {
    return reply_text(request(fmt::format(R"({{"id":{},"op":"newUntitledProject"}})", id)));
  }
  // The reply of importMedia for a path that may not be UTF-8.
  std::string import(const fs::path& media) {
    // Building the request as a value skips the JSON text, which could not carry such a path. The
    // handler runs directly on the test's thread, and the id is given twice because the reply is
    // written separately.
    IpcRequest import{7, ops::ImportMedia{RequestPath{media.string()}}};
    return write_ipc_reply(7, route_request(std::move(import), app));
  }
};

// Leaves out the id, so one constant matches the acknowledgement of requests with different ids.
constexpr std::string_view kAck = R"("status":"ok","payload":{"kind":"ack"})";

// The project is created and closed first, which leaves a placeholder on disk that is not open.
// The open then reads the file, the seam discards it, and the open has to report it missing
// instead of installing a project whose file is gone.
TEST(DiscardRace, ADiscardWhileTheOpenIsBetweenItsFileWorkAndItsCommitWins) {
  LifecycleFixture f;
  ASSERT_THAT(f.new_untitled(), HasSubstr(kAck));
  ASSERT_THAT(reply_text(f.request(R"({"id":3,"op":"closeProject"})")), HasSubstr(kAck));
  const fs::path placeholder = f.library / "Untitled.vellumcast";
  ASSERT_TRUE(fs::exists(placeholder));

  bool discarded = false;
  // Runs inside the open call below, on the path being opened. The result is kept so the test can
  // tell a discard that succeeded from a hook that did not run.
  lifecycle_seams().before_open_commit = [&] {
    discarded = discard_placeholder_project(f.app, placeholder);
  };
  EXPECT_EQ(f.open(placeholder),
            fmt::format(R"({{"id":2,"status":"err","error":{{"code":"project_not_found",)"
                        R"("message":"project file not found: {}"}}}})",
                        placeholder.string()));
  EXPECT_TRUE(discarded);
  EXPECT_FALSE(fs::exists(placeholder));
  // The failed open must leave the shell as the close left it, with no project installed.
  EXPECT_EQ(
      reply_text(f.request(R"({"id":4,"op":"getUndoState"})")),
      R"({"id":4,"status":"err","error":{"code":"no_project_open","message":"no project is open"}})");

  // Once the open has committed, the placeholder is the open project.
  lifecycle_seams() = {};
  // The discarded file freed its name, so the new untitled project lands on the same path. This
  // time the discard is refused because that path is the open project.
  ASSERT_THAT(f.new_untitled(5), HasSubstr(kAck));
  EXPECT_FALSE(discard_placeholder_project(f.app, placeholder));
  EXPECT_TRUE(fs::exists(placeholder));
}

// Each case fails one step in a fresh fixture and checks three things: the import still replies
// with success, the log names the step, and the files on disk match how far the anchoring got.
TEST(ImportAnchor, AFailureAtAnyOfItsStepsIsLoggedAndTheImportStaysDone) {
  const struct {
    int step;
    // A format string: the last case has a slot for the placeholder's path. The others have none,
    // and formatting ignores the unused argument.
    std::string log;
    bool switched;  // the open project is the anchored copy
  } cases[] = {
      {6, "[shell import_anchor] save_as_prepare failed: injected\n", false},
      {7, "[shell import_anchor] copy_project failed: injected\n", false},
      {8, "[shell import_anchor] save_as_commit failed: injected\n", false},
      {9, "[shell import_anchor] failed to remove placeholder {}: injected\n", true},
  };
  for (const auto& c : cases) {
    LifecycleFixture f;
    const fs::path talk =
        vc::testing::make_media(f.root, "talk.wav", "-f lavfi -i sine=duration=1 -c:a pcm_s16le");
    ASSERT_THAT(f.new_untitled(), HasSubstr(kAck));
    // Returning text makes that step fail with it, and returning nothing lets the step go ahead.
    // The text comes back at the end of the log line.
    lifecycle_seams().anchor_failure = [&](int step) -> std::optional<std::string> {
      if (step == c.step) return "injected";
      return std::nullopt;
    };
    ::testing::internal::CaptureStderr();
    // The capture surrounds the import alone, so output from making the media or the project
    // cannot satisfy the log check.
    const std::string reply = f.import(talk);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(reply, StartsWith(R"({"id":7,"status":"ok","payload":{"kind":"imported")"))
        << c.step;
    const fs::path placeholder = f.library / "Untitled.vellumcast";
    EXPECT_THAT(log, HasSubstr(fmt::vformat(c.log, fmt::make_format_args(placeholder.string()))))
        << c.step;
    // The placeholder survives in all four cases: in the first three the anchoring stops before
    // removing it, and in the last the removal is what fails.
    EXPECT_TRUE(fs::exists(placeholder)) << c.step;
    // The copy exists once step 7 has passed. A failure at 6 or 7 therefore leaves no
    // talk.vellumcast, while a failure at 8 or 9 leaves it beside the placeholder.
    EXPECT_EQ(fs::exists(f.library / "talk.vellumcast"), c.step >= 8) << c.step;
  }
}

// The stem cannot name a project, so the anchor falls back to "Untitled". The placeholder still
// holds that name while the copy is made, so the copy becomes "Untitled 2", and the placeholder is
// removed afterwards.
TEST(ImportAnchor, AMediaStemThatIsNotTextAnchorsAsTheNextFreeUntitled) {
  LifecycleFixture f;
  // The byte 0xff occurs in no valid UTF-8 sequence.
  const fs::path odd =
      vc::testing::make_media(f.root, "odd\xff.wav", "-f lavfi -i sine=duration=1 -c:a pcm_s16le");
  ASSERT_THAT(f.new_untitled(), HasSubstr(kAck));
  EXPECT_THAT(f.import(odd), StartsWith(R"({"id":7,"status":"ok","payload":{"kind":"imported")"));
  EXPECT_FALSE(fs::exists(f.library / "Untitled.vellumcast"));
  EXPECT_TRUE(fs::exists(f.library / "Untitled 2.vellumcast"));
}

// Until the warm-ups started so far have run.
void settle(LifecycleFixture& f) {
  // Gives up after 60,000 waits of a millisecond, about a minute, without failing. A pool that is
  // still busy shows up in the caller's next check instead.
  for (int i = 0; i < 60'000 && !f.shell.pools->idle(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The project is opened twice, first with its media present and then with it deleted. The cache is
// emptied before both opens, so an index left by earlier work cannot stand in for one the open
// made.
TEST(OpenProject, WarmsThePrimarySourceIndexOnlyWhenItsMediaIsThere) {
  LifecycleFixture f;
  const fs::path talk =
      vc::testing::make_media(f.root, "talk.wav", "-f lavfi -i sine=duration=1 -c:a pcm_s16le");
  const fs::path show = f.root / "show.vellumcast";
  ASSERT_THAT(reply_text(f.request(
                  fmt::format(R"({{"id":1,"op":"newProject","path":"{}"}})", show.string()))),
              HasSubstr(kAck));
  ASSERT_THAT(f.import(talk), HasSubstr(R"("kind":"imported")"));
  ASSERT_THAT(reply_text(f.request(R"({"id":3,"op":"closeProject"})")), HasSubstr(kAck));
  settle(f);
  // Comes after settling, because a warm-up still running from the import could put the entry back
  // after its removal.
  remove_cached_index_for_path(talk);

  EXPECT_THAT(f.open(show), HasSubstr(kAck));
  settle(f);
  // The lookup takes the file's stamp as well as its path, so the media must still exist here.
  EXPECT_NE(lookup_cached_media_index(talk, *read_file_stamp(talk)), nullptr);

  remove_cached_index_for_path(talk);
  ASSERT_THAT(reply_text(f.request(R"({"id":4,"op":"closeProject"})")), HasSubstr(kAck));
  fs::remove(talk);
  ::testing::internal::CaptureStderr();
  EXPECT_THAT(f.open(show), HasSubstr(kAck));
  // Settling before the captured text is read gives a warm-up the time to log; otherwise its line
  // could arrive too late to be seen.
  settle(f);
  // A warm-up of the missing file would have logged its failure.
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), Not(HasSubstr("[shell warm-index]")));
}

TEST(ProjectPaths, NextFreeHasNoUpperBoundAndPlaceholdersAreExact) {
  LifecycleFixture f;
  fs::create_directories(f.library);
  EXPECT_EQ(next_free_project_path(f.library, "Untitled"), f.library / "Untitled.vellumcast");
  for (int n = 1; n <= 120; ++n) {
    // The first name carries no number and the count goes on from 2, so 120 files end at "Untitled
    // 120" and the next free one is 121.
    const std::string name =
        n == 1 ? "Untitled.vellumcast" : fmt::format("Untitled {}.vellumcast", n);
    std::ofstream(f.library / name).put('x');
  }
  EXPECT_EQ(next_free_project_path(f.library, "Untitled"), f.library / "Untitled 121.vellumcast");
  // Beyond the bare name, a placeholder needs exactly one space and then digits to the end.
  // Leading zeros pass, while no digits, a second space, a trailing letter or a lower-case start
  // do not. "Untitled 007" has no file here, so the answer comes from the path.
  const struct {
    std::string name;
    bool placeholder;
  } names[] = {{"Untitled", true},     {"Untitled 7", true},  {"Untitled 007", true},
               {"Untitled 1a", false}, {"Untitled ", false},  {"Untitled draft", false},
               {"untitled", false},    {"Untitled  2", false}};
  for (const auto& c : names) {
    EXPECT_EQ(is_placeholder_in_library(f.library / (c.name + ".vellumcast"), f.library),
              c.placeholder)
        << c.name;
  }
  // The name is right but the folder is the library's grandparent, so the name alone is not
  // enough.
  EXPECT_FALSE(is_placeholder_in_library(f.root / "Untitled.vellumcast", f.library));
  // The library named another way is the same folder.
  EXPECT_TRUE(is_placeholder_in_library(
      f.root / "Documents" / ".." / "Documents" / "Vellumcast" / "Untitled 3.vellumcast",
      f.library));
}

}  // namespace
}  // namespace vc::road

namespace vc::road {
namespace {

// Reads through a connection of its own, so it sees what is in the file and not the shell's state.
// It gives the first column of the first row, or empty text when the query fails or finds no row.
std::string query_text(const fs::path& project, const std::string& sql) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(project.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  std::string text;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    // Copied into the string here because SQLite's pointer dies with the statement.
    text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
  }
  // The statement goes before the connection, since sqlite3_close refuses while one is still open.
  // Finalizing a null statement does nothing, so a failed prepare takes the same path.
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return text;
}

TEST(DiscardUntitled, ABlankPlaceholderGoesWithItsLogsAndLeavesTheRecents) {
  LifecycleFixture f;
  ASSERT_THAT(f.new_untitled(), HasSubstr(kAck));
  ASSERT_THAT(reply_text(f.request(R"({"id":3,"op":"closeProject"})")), HasSubstr(kAck));
  const std::string placeholder = (f.library / "Untitled.vellumcast").string();
  // One-byte files under the names SQLite gives its write-ahead log and shared memory. Left
  // behind, they would lie beside the next project that takes this name.
  std::ofstream(placeholder + "-wal").put('x');
  std::ofstream(placeholder + "-shm").put('x');
  EXPECT_EQ(reply_text(f.invoke("discard_untitled_project",
                                fmt::format(R"({{"path":"{}"}})", placeholder))),
            "true");
  for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_FALSE(fs::exists(placeholder + suffix));
  auto state = app_state::load_app_state(f.stores());
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->recents.empty());
  // With the file gone, a second discard answers false and is not rejected, so repeating the call
  // is harmless.
  EXPECT_EQ(reply_text(f.invoke("discard_untitled_project",
                                fmt::format(R"({{"path":"{}"}})", placeholder))),
            "false");
}

TEST(WelcomeProject, AFirstRunWritesItOnceAndItOpensAtTheNewestSchema) {
  LifecycleFixture f;
  const fs::path welcome = f.library / "Welcome.vellumcast";
  EXPECT_EQ(reply_text(f.invoke("take_welcome_seed_path")),
            fmt::format(R"("{}")", welcome.string()));
  // The seed is written at schema 1. Opening it runs the migrations, so the same query gives 7
  // after the close.
  EXPECT_EQ(query_text(welcome, "SELECT value FROM meta WHERE key = 'schema_version'"), "1");
  EXPECT_THAT(f.open(welcome), HasSubstr(kAck));
  ASSERT_THAT(reply_text(f.request(R"({"id":3,"op":"closeProject"})")), HasSubstr(kAck));
  EXPECT_EQ(query_text(welcome, "SELECT value FROM meta WHERE key = 'schema_version'"), "7");
  EXPECT_EQ(query_text(welcome, "SELECT count(*) FROM words"), "81");
  // The limit sits in the inner query because outside it would apply to the single row that
  // group_concat returns.
  EXPECT_EQ(query_text(welcome,
                       "SELECT group_concat(text, ' ') FROM (SELECT text FROM words "
                       "ORDER BY seq LIMIT 3)"),
            "Welcome to Vellumcast.");
  EXPECT_EQ(query_text(welcome, "SELECT end_num FROM words WHERE seq = 80"), "81");
  EXPECT_EQ(reply_text(f.invoke("take_welcome_seed_path")), "null");
  // Deleting the file shows that the stored marker holds back a second write, not the file's
  // presence.
  fs::remove(welcome);
  EXPECT_EQ(reply_text(f.invoke("take_welcome_seed_path")), "null");
  EXPECT_FALSE(fs::exists(welcome));
}

// Two signs of earlier use are tried one at a time: a project file in the library, its extension
// in capitals to show that case is ignored, and a recent project with the library empty.
TEST(WelcomeProject, AProjectFileOrARecentMeansNothingIsWrittenYetTheMarkerIsSet) {
  for (const bool with_recent : {false, true}) {
    LifecycleFixture f;
    host::Stores& stores = f.stores();
    fs::create_directories(f.library);
    if (with_recent) {
      ASSERT_TRUE(app_state::record_recent_project(stores, "/elsewhere/show.vellumcast"));
    } else {
      std::ofstream(f.library / "OLD.VELLUMCAST").put('x');
    }
    EXPECT_EQ(reply_text(f.invoke("take_welcome_seed_path")), "null") << with_recent;
    EXPECT_FALSE(fs::exists(f.library / "Welcome.vellumcast")) << with_recent;
    auto state = app_state::load_app_state(stores);
    ASSERT_TRUE(state);
    // The marker is set although nothing was written, so emptying the library or the recents later
    // does not bring the welcome project.
    EXPECT_TRUE(state->welcome_seeded) << with_recent;
  }
}

TEST(WelcomeProject, AnExistingFileIsNeverReplaced) {
  vc::testing::TempDir dir;
  std::ofstream(dir / "taken.vellumcast") << "mine";
  const unsigned char bytes[] = {1, 2, 3};
  EXPECT_FALSE(write_new_file(dir / "taken.vellumcast", bytes));
  EXPECT_EQ(vc::testing::file_bytes(dir / "taken.vellumcast"), "mine");
  EXPECT_TRUE(write_new_file(dir / "new.vellumcast", bytes));
  EXPECT_EQ(vc::testing::file_bytes(dir / "new.vellumcast"), "\x01\x02\x03");
  // Two entries, the old file and the new one: neither the refused write nor the successful one
  // left a temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace vc::road
