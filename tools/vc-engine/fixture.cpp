// vc-fixture PROJECT < spec.json: a project with one placed source and its
// words (tools/vc-engine/fixture_project.h), for the vc-engine cases.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "tools/tool_usage.h"
#include "tools/vc-engine/fixture_project.h"

namespace {

// Status 1 means the spec or a project step failed, while 2 means the command line itself was
// wrong.
constexpr int kExitFailed = 1;
constexpr int kExitBadArguments = 2;

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kUsage =
      "usage: vc-fixture PROJECT < spec.json\n"
      "Makes a project with one placed source and its words, for vc-engine cases:\n"
      "  {\"media\":\"talk.wav\",\"duration_micros\":4000000,\"has_video\":false,\n"
      "   \"words\":[{\"text\":\"Hello\",\"start\":{\"num\":0,\"den\":1},\n"
      "             \"end\":{\"num\":1,\"den\":1},\"speaker\":0}]}\n"
      "A missing media file is written with its own name as its bytes.\n";
  // Help is tested first because a help flag also starts with a dash, and the check below would
  // answer it with status 2.
  if (vc::tools::asks_for_help(argc, argv)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // A leading dash is refused, so a mistyped option never becomes a project path; a name that
  // really starts with one can be given as ./-name.
  if (argc != 2 || std::string_view(argv[1]).starts_with('-')) {
    std::fputs(kUsage, stderr);
    return kExitBadArguments;
  }
  // Reads to the end of input.
  const std::string spec{std::istreambuf_iterator<char>(std::cin), {}};
  if (auto made = vc::make_fixture_project(argv[1], spec); !made) {
    std::fprintf(stderr, "[vc-fixture] %s\n", made.error().c_str());
    return kExitFailed;
  }
  return 0;
}
