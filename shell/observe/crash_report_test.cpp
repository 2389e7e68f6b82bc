/*
 * Checks the exact JSON text of a report, its times and file names, the private and bounded
 * folder, and the reading of os-release. The times derive from one fixed moment, so the expected
 * texts can be written out in full. The tests that touch the disk work in a temporary folder of
 * their own, so they share no files.
 */
#include "shell/observe/crash_report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "core/base/temp_dir_testing.h"

namespace vc::observe {
namespace {

using namespace std::chrono_literals;

// 2026-12-16T20:40:52.000123Z
const Clock::time_point kAt = Clock::time_point(1'797'453'652'000'123us);

// The mask drops the file type bits, leaving a value that can be compared with 0700 or 0600. If
// stat fails, the test is marked as failed and the zeroed status gives 0.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

TEST(CrashReport, IsWrittenWithEveryPartInOrder) {
  CrashReport report;
  report.level = Level::Fatal;
  report.message = "internal error: x";
  report.timestamp = kAt;
  report.release = "vellumcast-shell@0.5.2";
  report.install_id = "00000000-0000-0000-0000-000000000000";
  report.os = {"Debian GNU/Linux 12 (bookworm)", "6.1.0"};
  report.thread = "ipc worker";
  // Given out of order on purpose: the text must list a before b.
  report.tags = {{"b", "2"}, {"a", "1"}};
  report.extras.set("detail", Value("d"));
  // One second before the report, so its time must read 20:40:51 where the report's reads
  // 20:40:52.
  Breadcrumb crumb{"ipc.op", Level::Info, "export started", Value::object(), kAt - 1s};
  crumb.data.set("ran_ms", Value(12));
  report.breadcrumbs.push_back(crumb);
  EXPECT_EQ(crash_report_text(report),
            R"j({"kind":"event","level":"fatal","message":"internal error: x",)j"
            R"j("timestamp":"2026-12-16T20:40:52.000123Z","release":"vellumcast-shell@0.5.2",)j"
            R"j("install_id":"00000000-0000-0000-0000-000000000000",)j"
            R"j("os":{"name":"Debian GNU/Linux 12 (bookworm)","kernel":"6.1.0"},)j"
            R"j("thread":"ipc worker","tags":{"a":"1","b":"2"},"extras":{"detail":"d"},)j"
            R"j("breadcrumbs":[{"category":"ipc.op","level":"info","message":"export started",)j"
            R"j("data":{"ran_ms":12},"timestamp":"2026-12-16T20:40:51.000123Z"}]})j");
}

// One microsecond before the epoch must fall into the last second of 1969, not turn into a
// negative fraction of 1970.
TEST(CrashReport, TimesBeforeTheEpochCountDown) {
  EXPECT_EQ(utc_timestamp(Clock::time_point(-1us)), "1969-12-31T23:59:59.999999Z");
  EXPECT_EQ(report_file_name(kAt, "u"), "20261216T204052.000123Z-u.json");
}

// Private folders and files; only report files are listed and counted, and the
// newest kKeptReports stay.
TEST(CrashReport, KeepsTheNewestInPrivateFiles) {
  testing::TempDir home;
  const std::filesystem::path folder = home.path() / "state" / "Crashes";
  std::filesystem::create_directories(home.path() / "other");
  CrashReport report;
  // The bound is inclusive, so 51 reports are written, one second apart, and the last one pushes
  // out the report of second 0.
  for (size_t i = 0; i <= kKeptReports; ++i) {
    report.timestamp = kAt + std::chrono::seconds(i);
    ASSERT_TRUE(keep_report(folder, report, "u")) << i;
    // Written once the first report has made the folder. It stands for a temporary file left
    // behind and must be neither listed nor counted toward the limit.
    if (i == 0) std::ofstream(folder / ".stray.json.part") << "{";
  }
  const std::vector<std::filesystem::path> files = report_files(folder);
  ASSERT_EQ(files.size(), kKeptReports);
  // Seconds 1 to 50 remain, which shows both that the oldest went and that the list runs from old
  // to new.
  EXPECT_EQ(files.front().filename(), report_file_name(kAt + 1s, "u"));
  EXPECT_EQ(files.back().filename(), report_file_name(kAt + 50s, "u"));
  EXPECT_EQ(mode_of(folder), 0700u);
  // The parent was missing too, so it must have been made with the same private mode.
  EXPECT_EQ(mode_of(folder.parent_path()), 0700u);
  EXPECT_EQ(mode_of(files.back()), 0600u);
  EXPECT_TRUE(report_files(home.path() / "missing").empty());
}

// The plain file gets past the mkdir step as an existing name, so the failure comes from creating
// the temporary file below it.
TEST(CrashReport, AFileInPlaceOfTheFolderFailsTheWriteByName) {
  testing::TempDir home;
  std::ofstream(home.path() / "Crashes") << "";
  auto kept = keep_report(home.path() / "Crashes", CrashReport{}, "u");
  ASSERT_FALSE(kept);
  // The message must not give away the folder it happened in.
  EXPECT_EQ(kept.error().message.find(home.path().string()), std::string::npos)
      << kept.error().message;
}

// Covers double, single and no quotes, trailing blanks with a carriage return, escapes, and texts
// where the key is missing or only ends another key.
TEST(CrashReport, ReadsThePrettyNameOfOsRelease) {
  struct Case {
    std::string_view text;
    std::string_view name;
  };
  const Case cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME='Single quoted'", "Single quoted"},
      {"PRETTY_NAME=Bare  \r\n", "Bare"},
      {"PRETTY_NAME=\"Say \\\"hi\\\" \\$x\"", "Say \"hi\" $x"},
      {"NAME=Only a name\n", ""},
      {"XPRETTY_NAME=no\n", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(os_pretty_name(c.text), c.name) << c.text;
}

}  // namespace
}  // namespace vc::observe
