// Request lines run in a child process each time, since the first run enters
// the write sandbox for good.
#include "fuzz/request_lines.h"

#include <gtest/gtest.h>
#include <linux/landlock.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/temp_dir_testing.h"
#include "fuzz/folder_testing.h"

namespace vc::fuzz {
namespace {

namespace fs = std::filesystem;

bool has_landlock() {
  return ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) >= 1;
}

struct RequestCase {
  std::string line;
  std::string reply_start;  // what its envelope begins with
};

// Runs in the child: the lines as one input in the sandbox `root`; the exit
// status counts the envelopes that did not begin as expected. A row without
// an expected start is one that must not run.
[[noreturn]] void run_cases(const fs::path& root, const std::vector<RequestCase>& cases) {
  ::setenv("VC_FUZZ_SANDBOX", root.c_str(), 1);
  std::string input;
  std::vector<const RequestCase*> answered;
  for (const RequestCase& row : cases) {
    input += row.line + "\n";
    if (!row.reply_start.empty()) answered.push_back(&row);
  }
  const std::vector<std::string> replies = run_request_lines(input);
  int surprises = replies.size() == answered.size() ? 0 : 100;
  for (size_t i = 0; i < replies.size() && i < answered.size(); ++i) {
    if (!replies[i].starts_with(answered[i]->reply_start)) {
      std::fprintf(stderr, "%s\n  gave %s\n", answered[i]->line.c_str(), replies[i].c_str());
      ++surprises;
    }
  }
  std::_Exit(surprises);
}

std::vector<fs::path> files_beneath(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_directory()) files.push_back(entry.path());
  }
  return files;
}

TEST(RequestLines, RunAgainstTheOpenFixtureProject) {
  if (!has_landlock()) GTEST_SKIP() << "this kernel has no Landlock";
  const vc::testing::TempDir temp;
  const std::vector<RequestCase> cases = {
      {R"({"id":1,"op":"getSpeakers"})", R"({"id":1,"status":"ok")"},
      {R"({"id":2,"op":"applyCommand","command":{"kind":"DeleteWords","words":[2]},"origin":"text"})",
       R"({"id":2,"status":"ok")"},
      {R"({"id":3,"op":"undo"})", R"({"id":3,"status":"ok")"},
      // Skipped: not JSON, not a request, blank, a comment.
      {"{", ""},
      {R"({"id":4})", ""},
      {"", ""},
      {"# a comment", ""},
      {R"({"id":5,"op":"closeProject"})", R"({"id":5,"status":"ok")"},
      {R"({"id":6,"op":"getSpeakers"})", R"({"id":6,"status":"err")"},
      {R"({"id":7,"op":"saveProject"})", R"({"id":7,"status":"err")"},
  };
  EXPECT_EXIT(run_cases(temp / "sandbox", cases), ::testing::ExitedWithCode(0), "");
  // Each input's files go when it ends.
  EXPECT_TRUE(files_beneath(temp / "sandbox").empty());
}

TEST(RequestLines, WriteNothingOutsideTheSandboxWhateverPathTheyName) {
  if (!has_landlock()) GTEST_SKIP() << "this kernel has no Landlock";
  const vc::testing::TempDir temp;
  temp.write("outside/keep.vellumcast", "not a project");
  // A retired model's name, which pruning would remove.
  temp.write("outside/pyannote-seg-3.0.gguf", "old");
  const auto before = testing::folder_contents(temp / "outside");
  const std::string outside = (temp / "outside").string();
  // From an input's folder, sandbox/request-XXXXXX/input, up to the test's folder.
  const std::string up = "../../../outside";
  const std::vector<RequestCase> cases = {
      {R"({"id":1,"op":"newProject","path":")" + outside + R"(/new.vellumcast"})",
       R"({"id":1,"status":"err")"},
      {R"({"id":2,"op":"saveAs","path":")" + outside + R"(/keep.vellumcast"})",
       R"({"id":2,"status":"err")"},
      {R"({"id":3,"op":"openProject","path":"talk.vellumcast"})", R"({"id":3,"status":"ok")"},
      {R"({"id":4,"op":"duplicateProject","path":")" + up + R"(/copy.vellumcast"})",
       R"({"id":4,"status":"err")"},
      {R"({"id":5,"op":"pruneRetiredModels","models_dir":")" + outside + R"("})",
       R"({"id":5,"status":"ok")"},
      // The same calls inside the sandbox go through.
      {R"({"id":6,"op":"duplicateProject","path":"copy.vellumcast"})", R"({"id":6,"status":"ok")"},
      {R"({"id":7,"op":"saveAs","path":"../keep.vellumcast"})", R"({"id":7,"status":"ok")"},
  };
  EXPECT_EXIT(run_cases(temp / "sandbox", cases), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(testing::folder_contents(temp / "outside"), before);
  EXPECT_TRUE(files_beneath(temp / "sandbox").empty());
}

}  // namespace
}  // namespace vc::fuzz
