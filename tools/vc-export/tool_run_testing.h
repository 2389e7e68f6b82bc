// For the end-to-end tests of vc-export: the tool run in a test folder, with
// what it printed on each stream and its exit status.
#pragma once

#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/temp_dir_testing.h"

namespace vc::testing {

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

// `vc-export ARGS` in the folder, run after `prefix` (a shell word such as
// "timeout -s INT 1", or a user switch).
inline ToolRun run_export_tool(const TempDir& dir, const std::string& args,
                               const std::string& prefix = "") {
  const CommandOutput run =
      run_command("cd '" + dir.path().string() + "' && " + prefix + " " VC_EXPORT_TOOL " " + args +
                  " 2>'" + (dir / "stderr").string() + "'");
  std::ifstream in(dir / "stderr");
  std::stringstream err;
  err << in.rdbuf();
  return ToolRun{WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -1, run.out, err.str()};
}

// The lines of a text that are not empty.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

}  // namespace vc::testing
