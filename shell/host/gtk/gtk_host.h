// The host on GTK3 and WebKitGTK 4.1: a non-unique GtkApplication (no D-Bus
// name), one web context with its sandbox on, the front-end served from the
// "vc" scheme out of the embedded table, commands through a reply-style script
// message handler, and events delivered by calling the page shim's dispatch
// with the name and payload as arguments.
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "shell/host/app.h"
#include "shell/host/assets.h"
#include "shell/host/commands.h"

namespace vc::host {

struct GtkHostConfig {
  std::vector<WindowDefinition> windows;  // built when the application starts
  std::span<const EmbeddedAsset> assets;
  // Driven by WebKitWebDriver: the views are made on the driver's demand,
  // marked as controlled by automation, from the first window definition.
  bool automation = false;
  // Under automation, the windows are built at start all the same, their
  // views controlled by automation, and the driver's first view is the first
  // window's; later ones are new windows.
  bool automation_windows_at_start = false;
  bool sandbox = true;
  SetupHook setup;  // run once the windows are built
  RunEventHandler on_run_event;
};

// Runs the application until its last window has gone; the exit status.
// `build` registers the shared states and gives the command table; the
// states are sealed before any window exists.
int run_gtk_host(GtkHostConfig config, int argc, char** argv,
                 const std::function<CommandTable(AppHandle&)>& build);

class GtkBackend;

// The same host in the steps a program takes: the application handle first,
// for its states and plug-ins; then the build, which opens the display and
// seals the states; then the run.
class GtkHost {
 public:
  GtkHost();
  ~GtkHost();
  GtkHost(const GtkHost&) = delete;
  GtkHost& operator=(const GtkHost&) = delete;

  AppHandle& app() { return app_; }
  // "cannot open display: <name>" without a display. `commands` must outlive run().
  [[nodiscard]] std::expected<void, std::string> build(GtkHostConfig config,
                                                       const CommandTable& commands);
  // Runs the loop until the application exits; the exit status.
  int run(int argc, char** argv);

 private:
  std::shared_ptr<GtkBackend> backend_;
  AppHandle app_;
};

}  // namespace vc::host
