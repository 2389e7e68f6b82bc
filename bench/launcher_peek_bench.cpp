// The launcher fills its cards from one peek per project on at most four
// workers: 100 closed projects, each with a placed source and a launcher
// summary, should all be peeked in well under half a second.
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <vector>

#include "core/base/temp_dir_testing.h"
#include "core/project/launcher_list.h"
#include "core/project/sources.h"

namespace vc {
namespace {

constexpr int kProjectCount = 100;

struct LauncherLibrary {
  vc::testing::TempDir folder;
  std::vector<std::string> paths;

  LauncherLibrary() {
    const auto media = folder.write("media/a.mp4", "a");
    for (int i = 0; i < kProjectCount; ++i) {
      const auto path = folder / ("p" + std::to_string(i) + ".vellumcast");
      auto project = create_project(path);
      if (!project) throw std::runtime_error(project.error().text());
      const std::string hash(64, "0123456789abcdef"[i % 16]);
      if (!import_source(*project, media, hash,
                         R"({"duration_micros":60000000,"has_video":true,"has_audio":true})", true,
                         60000000, std::nullopt, std::nullopt) ||
          !refresh_launcher_summary(*project, "Welcome back to the show", 0, 60000000, 60000000)) {
        throw std::runtime_error("could not fill a project");
      }
      paths.push_back(path.string());
    }
  }
};

void BM_LauncherPeekPool100Projects(benchmark::State& bench) {
  static const LauncherLibrary library;
  for (auto _ : bench) {
    const uint64_t request = launcher_list_newest_request().load() + 1;
    note_launcher_list_request(request);
    std::atomic<int> peeked{0};
    run_launcher_peek_pool(request, library.paths,
                           [&](uint64_t, const std::string&, const LauncherPeekResult& result) {
                             if (result && !result->degraded) peeked.fetch_add(1);
                           });
    if (peeked.load() != kProjectCount) bench.SkipWithError("a peek failed");
  }
}
BENCHMARK(BM_LauncherPeekPool100Projects)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vc
