// A whole menu rebuild, as every project open and close pays on the main
// thread: build, Open Recent refilled from ten recents read from the
// preference store, install, and the View state applied, on the fake host
// with every label given. Goal: under 2 ms.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "shell/app_state/app_state.h"
#include "shell/host/fake/fake_host.h"
#include "shell/menu/menu.h"
#include "shell/menu/menu_state.h"

namespace vc::menu {
namespace {

namespace fs = std::filesystem;

void BM_RebuildAppMenu(benchmark::State& state) {
  char pattern[] = "/tmp/vc-menu-bench-XXXXXX";
  const fs::path folder = ::mkdtemp(pattern);
  auto host = std::make_shared<host::FakeHost>();
  host::AppHandle app(host);
  auto stores = std::make_shared<host::Stores>(folder);
  app.manage(stores);
  app.seal();
  host::WindowDefinition main;
  main.label = kMenuWindow;
  (void)app.create_window(main);
  // Half the recents are there, half are gone.
  for (int n = 0; n < 10; ++n) {
    const fs::path project = folder / fmt::format("project {}.vellumcast", n);
    if (n % 2 == 0) std::ofstream(project) << "x";
    (void)app_state::record_recent_project(*stores, project.string());
  }
  Labels labels;
  for (const DefaultLabel& row : default_menu_labels()) {
    labels.emplace(row.key, fmt::format("{} (fr)", row.text));
  }
  for (const char* key : {"undo", "redo", "cut", "copy", "paste", "selectAll", "minimize",
                          "maximize", "closeWindow", "quit", "about"}) {
    labels.emplace(key, fmt::format("{} (fr)", key));
  }
  apply_menu_labels(app, labels);
  store_view_menu_state(app, true, {{"videoPreview", false}, {"clipCard", true}});
  for (auto _ : state) rebuild_app_menu(app, true);
  benchmark::DoNotOptimize(host->menu_installs());
  fs::remove_all(folder);
}
BENCHMARK(BM_RebuildAppMenu)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vc::menu
