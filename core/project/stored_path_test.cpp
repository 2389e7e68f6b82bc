#include "core/project/stored_path.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/project/project_testing.h"
#include "core/base/temp_dir_testing.h"

namespace vc {
namespace {

namespace fs = std::filesystem;
using vc::testing::TempDir;

TEST(ProjectDirectory, DropsTheLastComponent) {
  struct Case {
    const char* project_file;
    const char* directory;
  };
  const Case cases[] = {
      {"/p/show.vellumcast", "/p"},
      {"p/q/show.vellumcast", "p/q"},
      {"/show.vellumcast", "/"},
      {"/p/show.vellumcast/", "/p"},
      {"show.vellumcast", "."},
      {"", "."},
      {"/", "."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(project_directory(c.project_file), fs::path(c.directory)) << c.project_file;
  }
}

// Media under /p, beside it and elsewhere, with the project folder at /p, at
// /p/q or reached through a link. "{}" in a stored value is the temp folder.
class StoredSourcePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.write("p/media/a.mp4");
    folder_.write("p/media/a\\b.mp4");
    folder_.write("p/media/a\xff.mp4");
    folder_.write("p/a.mp4");
    folder_.write("p/C:/a.mp4");
    folder_.write("p/\\\\srv/a.mp4");
    folder_.write("m/a.mp4");
    fs::create_directories(folder_ / "p/q");
    fs::create_directory_symlink(folder_ / "p", folder_ / "link");
    fs::create_symlink(folder_ / "m/a.mp4", folder_ / "p/alias.mp4");
  }

  std::string absolute(std::string_view relative) const {
    return (folder_.path() / relative).string();
  }

  TempDir folder_;
};

TEST_F(StoredSourcePathTest, StoresTheRelativeFormWhereOneExists) {
  struct Case {
    const char* project_dir;
    const char* media;
    std::optional<std::string> stored;  // nullopt: the absolute form of `canonical`
    const char* canonical;              // where the stored value must lead
  };
  const Case cases[] = {
      {"p", "p/media/a.mp4", "media/a.mp4", "p/media/a.mp4"},
      {"p", "p/a.mp4", "a.mp4", "p/a.mp4"},
      {"p", "m/a.mp4", "../m/a.mp4", "m/a.mp4"},
      {"p/q", "m/a.mp4", "../../m/a.mp4", "m/a.mp4"},
      {"link", "link/media/a.mp4", "media/a.mp4", "p/media/a.mp4"},
      {"link", "m/a.mp4", "../m/a.mp4", "m/a.mp4"},
      {"p", "link/./media/../a.mp4", "a.mp4", "p/a.mp4"},
      // A link is stored as the file it leads to.
      {"p", "p/alias.mp4", "../m/a.mp4", "m/a.mp4"},
      // A backslash is an ordinary name character here.
      {"p", "p/media/a\\b.mp4", "media/a\\b.mp4", "p/media/a\\b.mp4"},
      // The project folder itself has no relative form.
      {"p", "p", std::nullopt, "p"},
      // A folder that does not resolve only loses the relative form.
      {"gone", "m/a.mp4", std::nullopt, "m/a.mp4"},
      // Relative forms that would read back as absolute values.
      {"p", "p/C:/a.mp4", std::nullopt, "p/C:/a.mp4"},
      {"p", "p/\\\\srv/a.mp4", std::nullopt, "p/\\\\srv/a.mp4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.project_dir) + " " + c.media);
    const fs::path dir = folder_ / c.project_dir;
    const std::optional<std::string> stored = stored_source_path(dir, folder_ / c.media);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(*stored, c.stored.value_or(absolute(c.canonical)));
    EXPECT_TRUE(fs::equivalent(resolve_stored_path(dir, *stored), folder_ / c.canonical));
  }
}

TEST_F(StoredSourcePathTest, StoresAnIllFormedNameWithReplacementCharacters) {
  EXPECT_EQ(stored_source_path(folder_ / "p", folder_ / "p/media/a\xff.mp4"),
            "media/a\xEF\xBF\xBD.mp4");
}

TEST_F(StoredSourcePathTest, HasNoFormForMediaThatDoesNotResolve) {
  const fs::path dir = folder_ / "p";
  EXPECT_EQ(stored_source_path(dir, folder_ / "p/missing.mp4"), std::nullopt);
  // What a caller that must store the path reports.
  EXPECT_EQ(unrelatable_path(folder_ / "p/show.vellumcast", "missing.mp4").text(),
            "cannot express a relative path from project " + absolute("p/show.vellumcast") +
                " to missing.mp4");
  EXPECT_EQ(stored_source_path(dir, folder_ / "p/a.mp4/x"), std::nullopt);
  // The system call would see only "p/a.mp4".
  EXPECT_EQ(stored_source_path(dir, absolute("p/a.mp4") + std::string("\0x", 2)), std::nullopt);
}

TEST(ResolveStoredPath, ReadsEveryStoredShape) {
  struct Case {
    const char* stored;
    const char* resolved;
  };
  // "/nowhere" does not exist, so no legacy share entry can be found in it.
  const Case cases[] = {
      {"media/a.mp4", "/nowhere/media/a.mp4"},
      {"../m/a.mp4", "/nowhere/../m/a.mp4"},
      {"media/a\\b.mp4", "/nowhere/media/a\\b.mp4"},
      {"C:", "/nowhere/C:"},
      {"/m/a.mp4", "/m/a.mp4"},
      // Values written on another platform stay as they are.
      {"C:/m/a.mp4", "C:/m/a.mp4"},
      {"c:\\m\\a.mp4", "c:\\m\\a.mp4"},
      {"//srv/share/a.mp4", "//srv/share/a.mp4"},
      {"\\\\?\\C:\\m\\con.mp4", "\\\\?\\C:\\m\\con.mp4"},
      {"\\\\?\\UNC\\srv\\share\\a.mp4", "\\\\?\\UNC\\srv\\share\\a.mp4"},
      {"UNC/srv/share/a.mp4", "//srv/share/a.mp4"},
      {"UNC/", "//"},
      {"UNC", "/nowhere/UNC"},
      {"unc/srv/a.mp4", "/nowhere/unc/srv/a.mp4"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_stored_path("/nowhere", c.stored), fs::path(c.resolved)) << c.stored;
  }
}

TEST(ResolveStoredPath, LegacyShareFormPrefersAnEntryInTheProjectFolder) {
  TempDir folder;
  const fs::path entry = folder.write("UNC/srv/share/a.mp4");
  EXPECT_EQ(legacy_unc_stored_path(folder.path(), "UNC/srv/share/a.mp4"), std::nullopt);
  EXPECT_EQ(resolve_stored_path(folder.path(), "UNC/srv/share/a.mp4"), entry);
  EXPECT_EQ(resolve_stored_path(folder.path(), "UNC/srv/share/b.mp4"),
            fs::path("//srv/share/b.mp4"));
}

// Two sources in a project at p/show.vellumcast: b.mp4 (id 1) and
// media/a.mp4 (id 2), and an undo log of three applied rows.
class ImportImpactTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.write("p/media/a.mp4");
    folder_.write("p/b.mp4");
    auto project = create_project(folder_ / "p/show.vellumcast");
    ASSERT_TRUE(project) << project.error().text();
    project_.emplace(std::move(*project));
    project_testing::exec(project_->connection(), R"sql(
      INSERT INTO sources (source_id, rel_path, content_hash, probe_json) VALUES
        (1, 'b.mp4', printf('%064d', 1), '{}'),
        (2, 'media/a.mp4', printf('%064d', 2), '{}');
      INSERT INTO undo_log (kind, command_json, inverse_json) VALUES
        ('deleteRange', '{}', '{}'), ('deleteRange', '{}', '{}'), ('deleteRange', '{}', '{}');
      INSERT INTO meta (key, value) VALUES ('undo_cursor', '3');
    )sql");
  }

  // The placement that comes first in placement order makes `source_id` primary.
  void place(int placement_id, int source_id) {
    project_testing::exec(
        project_->connection(),
        fmt::format(
            "INSERT INTO placements (placement_id, track_id, source_id, position, axis_num, "
            "axis_den, src_in_num, src_in_den, src_out_num, src_out_den) "
            "VALUES ({0}, 2, {1}, {0}, 0, 1, 0, 1, 10, 1)",
            placement_id, source_id));
  }

  std::expected<ImportImpact, ProjectError> impact_of(const fs::path& offered) {
    return get_import_impact(*project_, offered);
  }

  TempDir folder_;
  std::optional<Project> project_;
};

TEST_F(ImportImpactTest, WithoutPlacementsNothingIsAtStake) {
  project_testing::exec(project_->connection(),
                        "UPDATE meta SET value = 'x' WHERE key = 'undo_cursor'");
  EXPECT_EQ(impact_of(folder_ / "p/media/a.mp4"), ImportImpact{});
}

TEST_F(ImportImpactTest, ReportsThePrimarySourceOfTheFirstPlacement) {
  place(5, 1);
  place(2, 2);
  project_testing::exec(project_->connection(),
                        "INSERT INTO words (source_id, seq, text, start_num, start_den, end_num, "
                        "end_den) VALUES (2, 0, 'hello', 0, 1, 1, 2)");
  const ImportImpact same{folder_ / "p/media/a.mp4", 3, true, true};
  EXPECT_EQ(impact_of(folder_ / "p/media/a.mp4"), same);
  EXPECT_EQ(impact_of(folder_ / "p/media/../media/a.mp4"), same);
  const ImportImpact other{folder_ / "p/media/a.mp4", 3, false, true};
  EXPECT_EQ(impact_of(folder_ / "p/b.mp4"), other);
  EXPECT_EQ(impact_of(folder_ / "p/missing.mp4"), other);
}

TEST_F(ImportImpactTest, ASourceWithoutWordsHasNoTranscript) {
  place(1, 1);
  EXPECT_EQ(impact_of(folder_ / "p/b.mp4"), (ImportImpact{folder_ / "p/b.mp4", 3, true, false}));
}

TEST_F(ImportImpactTest, AnUnreadableCursorIsPassedThrough) {
  place(1, 1);
  project_testing::exec(project_->connection(),
                        "UPDATE meta SET value = 'x' WHERE key = 'undo_cursor'");
  auto impact = impact_of(folder_ / "p/b.mp4");
  ASSERT_FALSE(impact);
  EXPECT_EQ(impact.error().text(), R"(project metadata is corrupt: invalid undo_cursor: "x")");
}

}  // namespace
}  // namespace vc
