// The launcher's commands over the fake host. launcher_list answers from
// directory entries and file metadata alone, so its reply for a library of
// 200 projects, while the peeks of the previous call still run, should take
// under 20 ms and not grow with the projects' size (the argument: the
// characters of each project's opening words). The thumbnails command holds
// the dispatcher mutex only to look up the source's path: under 1 ms.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "core/project/launcher_list.h"
#include "core/project/project.h"
#include "core/project/sources.h"
#include "shell/commands/commands_testing.h"
#include "shell/launcher/launcher_commands.h"

namespace vc {
namespace {

constexpr int kLibraryProjects = 200;

// A project with one source and a launcher summary of `words` characters.
std::string make_project(const std::filesystem::path& path, const std::filesystem::path& media,
                         size_t words) {
  auto project = create_project(path);
  if (!project) throw std::runtime_error(project.error().text());
  if (!import_source(*project, media, std::string(64, 'a'),
                     R"({"duration_micros":60000000,"has_video":true,"has_audio":true})", true,
                     60000000, std::nullopt, std::nullopt) ||
      !refresh_launcher_summary(*project, std::string(words, 'w'), 0, 60000000, 60000000)) {
    throw std::runtime_error("could not fill a project");
  }
  return path.string();
}

// The shell over the fake host, its library folder inside the fixture's folder.
struct BenchShell : commands::ShellFixture {
  BenchShell() {
    std::filesystem::create_directories(root / "library");
    root.write("data/app-state.json",
               R"({"version":1,"libraryDir":")" + (root / "library").string() + R"("})");
  }
  host::InvokeOutcome call(std::string name, std::string args) {
    return host::outcome_of(invoke(std::move(name), std::move(args)));
  }
};

void BM_LauncherListReply200Projects(benchmark::State& state) {
  BenchShell bench;
  const auto media = bench.root.write("media/a.mp4", "a");
  for (int i = 0; i < kLibraryProjects; ++i) {
    make_project(bench.root / "library" / ("p" + std::to_string(i) + ".vellumcast"), media,
                 static_cast<size_t>(state.range(0)));
  }
  for (auto _ : state) {
    const uint64_t id = launcher_list_newest_request().load() + 1;
    const host::InvokeOutcome reply =
        bench.call("launcher_list", R"({"requestId":)" + std::to_string(id) + "}");
    if (!reply) state.SkipWithError(reply.error().c_str());
  }
  while (!bench.shell.pools->idle()) bench.host->drain_main();
}
BENCHMARK(BM_LauncherListReply200Projects)
    ->Arg(16)
    ->Arg(64 * 1024)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ThumbnailsPrepareHold(benchmark::State& state) {
  BenchShell bench;
  const auto media = bench.root.write("talk.mp4", "a");
  const std::string path = make_project(bench.root / "talk.vellumcast", media, 16);
  const host::InvokeOutcome opened =
      bench.call("ipc", R"({"request":{"id":1,"op":"openProject","path":")" + path + R"("}})");
  if (!opened || opened->find(R"("status":"ok")") == std::string::npos) {
    state.SkipWithError("the project did not open");
    return;
  }
  for (auto _ : state) {
    auto found = launcher::thumbnail_source_path(bench.app, 1);
    if (!found) state.SkipWithError(found.error().message.c_str());
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_ThumbnailsPrepareHold)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vc
