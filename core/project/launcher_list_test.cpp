/*
 * Checks the project list against real files with set times, and the peek pool against paths that
 * do not exist. The list tests reduce entries to the fields that do not depend on the clock, then
 * compare whole lists, so order and content are checked together. The pool tests share the
 * process-wide newest request id with whatever ran before them, so they start from its current
 * value instead of a fixed number.
 */
#include "core/project/launcher_list.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/temp_dir_testing.h"

namespace vc {
namespace {

namespace fs = std::filesystem;
using vc::testing::TempDir;

// A fixed instant, so that entries order by the times the test gives them.
const fs::file_time_type kBase = fs::file_time_type::clock::now() - std::chrono::hours(24);

fs::path stamped(const TempDir& folder, const std::string& relative, int seconds_after_base) {
  // The time is set after the write, because writing the file would set it to the present.
  const fs::path path = folder.write(relative, "x");
  fs::last_write_time(path, kBase + std::chrono::seconds(seconds_after_base));
  return path;
}

struct Listed {
  std::string path;
  bool in_library;
  bool available;
  bool timed;
  bool operator==(const Listed&) const = default;
};

// Replaces the exact time by whether there is one; the order of the list already shows how the
// times compare.
std::vector<Listed> listed(const std::vector<LauncherEntry>& entries) {
  std::vector<Listed> out;
  for (const LauncherEntry& entry : entries) {
    out.push_back({entry.path, entry.in_library, entry.available, entry.modified_ms.has_value()});
  }
  return out;
}

TEST(ListProjectFiles, RecentsOnceThenTheLibraryNewestFirst) {
  TempDir folder;
  const fs::path library = folder / "library";
  const fs::path a = stamped(folder, "library/a.vellumcast", 30);
  const fs::path upper = stamped(folder, "library/X.VELLUMCAST", 20);
  stamped(folder, "library/.hidden.vellumcast", 40);
  stamped(folder, "library/notes.txt", 40);
  stamped(folder, "library/short.vellumcas", 40);
  stamped(folder, "library/inner/deep.vellumcast", 40);
  fs::create_directories(library / "folder.vellumcast");
  const fs::path other = stamped(folder, "other/r.vellumcast", 10);
  const std::string gone = (folder / "other/gone.vellumcast").string();
  // A second spelling of a.vellumcast. It comes before the plain one in the recents, so it is the
  // one expected in the list.
  const std::string a_again = (library / "." / "a.vellumcast").string();

  const std::vector<std::string> recents = {gone, a_again, other.string(), a.string()};
  // The times give a at 30 s, X at 20 s and r at 10 s, and the missing file comes last because it
  // has no time. The files stamped 40 would lead the list if the hidden name, the wrong extensions
  // or the inner folder were let through.
  EXPECT_EQ(listed(list_project_files(library, recents)),
            (std::vector<Listed>{{a_again, true, true, true},
                                 {upper.string(), true, true, true},
                                 {other.string(), false, true, true},
                                 {gone, false, false, false}}));

  // With no library folder the recents still appear, but a is no longer marked as being in the
  // library.
  EXPECT_EQ(listed(list_project_files(folder / "no-library", recents)),
            (std::vector<Listed>{{a_again, false, true, true},
                                 {other.string(), false, true, true},
                                 {gone, false, false, false}}));
  // Ordered by path bytes, not by time, so the capital X comes before a.
  EXPECT_EQ(list_dir_project_files(library), (std::vector<fs::path>{upper, a}));
}

TEST(ListProjectFiles, ANewerWalGivesItsTime) {
  TempDir folder;
  const fs::path project = stamped(folder, "p.vellumcast", 0);
  const int64_t base_ms = project_modified_ms(project).value();
  stamped(folder, "p.vellumcast-wal", 5);
  EXPECT_EQ(launcher_entry(project, "p", true).modified_ms, base_ms + 5000);
  // The file has to go first, since a folder cannot be created under a name that a file holds.
  fs::remove(project.native() + "-wal");
  fs::create_directories(project.native() + "-wal");
  fs::last_write_time(project.native() + "-wal", kBase + std::chrono::seconds(9));
  EXPECT_EQ(launcher_entry(project, "p", true).modified_ms, base_ms);  // a folder does not count
}

TEST(LauncherProjectOrder, TimedNewestFirstThenNameIgnoringCaseThenPath) {
  auto entry = [](std::string path, std::string name, std::optional<int64_t> time) {
    LauncherEntry e;
    e.path = std::move(path);
    e.name = std::move(name);
    e.modified_ms = time;
    return e;
  };
  // The accented names are split into two literals because b, c and a are hex digits and would
  // otherwise extend the escape before them. The last case compares an entry with an equal one,
  // which must give false for the sort to be valid.
  const struct {
    LauncherEntry a, b;
    bool a_first;
  } cases[] = {
      {entry("/z", "z", 1), entry("/a", "a", std::nullopt), true},
      {entry("/a", "a", std::nullopt), entry("/z", "z", 1), false},
      {entry("/a", "a", 1), entry("/b", "b", 2), false},
      {entry("/a", "a", 9), entry("/b", "b", 5), true},
      {entry("/2", "beta", 5), entry("/1", "Alpha", 5), false},
      {entry("/1",
             "\xC3\x89"
             "bc",
             5),
       entry("/2",
             "\xC3\xA9"
             "az",
             5),
       false},  // Ébc after éaz
      {entry("/1", "Show", std::nullopt), entry("/2", "show", std::nullopt), true},
      {entry("/2", "show", std::nullopt), entry("/1", "Show", std::nullopt), false},
      {entry("/1", "a", 3), entry("/1", "a", 3), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(launcher_project_order(c.a, c.b), c.a_first) << c.a.path << " " << c.b.path;
  }
}

TEST(IsProjectFileName, NeedsTheExtensionInAnyCaseAndNoLeadingDot) {
  const struct {
    const char* path;
    bool project;
  } cases[] = {
      {"/l/a.vellumcast", true},     {"/l/a.VellumCast", true},   {"/l/.a.vellumcast", false},
      {"/l/.vellumcast", false},     {"/l/a.vellumcasts", false}, {"/l/a.txt", false},
      {"/l/\xff.vellumcast", false}, {"/l/a.vellumcast/", false},
  };
  // The path ending in a slash has an empty file name, so it is refused although the text before
  // the slash would pass.
  for (const auto& c : cases) EXPECT_EQ(is_project_file_name(c.path), c.project) << c.path;
}

// Gathers what the workers emit.
struct Emitted {
  std::mutex mutex;
  std::vector<std::string> paths;
  LauncherPeekEmit emit(std::function<void()> on_first = {}) {
    return [this, on_first](uint64_t, const std::string& path, const LauncherPeekResult& result) {
      std::scoped_lock lock(mutex);
      EXPECT_FALSE(result);
      paths.push_back(path);
      // Runs with the mutex held, so no other result is recorded until the callback has returned.
      if (paths.size() == 1 && on_first) on_first();
    };
  }
};

std::vector<std::string> missing_paths(size_t count) {
  std::vector<std::string> paths;
  for (size_t i = 0; i < count; ++i) paths.push_back("/nonexistent/p" + std::to_string(i));
  return paths;
}

TEST(LauncherPeekPool, StartsOneToFourWorkers) {
  EXPECT_EQ(launcher_peek_worker_count(0), 1u);
  EXPECT_EQ(launcher_peek_worker_count(3), 3u);
  EXPECT_EQ(launcher_peek_worker_count(10), 4u);
}

TEST(LauncherPeekPool, EmitsEveryPeekUntilANewerRequestArrives) {
  // One above the current value, so the request is the newest whatever ids were noted earlier in
  // the process.
  const uint64_t request = launcher_list_newest_request().load() + 1;
  note_launcher_list_request(request);
  Emitted all;
  run_launcher_peek_pool(request, missing_paths(10), all.emit());
  EXPECT_EQ(all.paths.size(), 10u);
  // With no paths one worker still starts, claims index 0, finds it past the end and returns.
  run_launcher_peek_pool(request, {}, all.emit());
  EXPECT_EQ(all.paths.size(), 10u);

  Emitted stopped;
  run_launcher_peek_pool(request, missing_paths(10),
                         stopped.emit([&] { note_launcher_list_request(request + 1); }));
  EXPECT_GE(stopped.paths.size(), 1u);
  // The first result notes the newer request. The other three workers may already have passed
  // their last check and be waiting for the mutex, so up to four results can arrive, one from each
  // worker.
  EXPECT_LE(stopped.paths.size(), kMaxLauncherPeekWorkers);

  note_launcher_list_request(request);  // a smaller id never lowers it
  EXPECT_EQ(launcher_list_newest_request().load(), request + 1);
  Emitted older;
  run_launcher_peek_pool(request, missing_paths(10), older.emit());
  EXPECT_TRUE(older.paths.empty());
}

}  // namespace
}  // namespace vc
