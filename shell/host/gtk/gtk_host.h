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
  bool sandbox = true;
};

// Runs the application until its last window has gone; the exit status.
// `build` registers the shared states and gives the command table; the
// states are sealed before any window exists.
int run_gtk_host(GtkHostConfig config, int argc, char** argv,
                 const std::function<CommandTable(AppHandle&)>& build);

}  // namespace vc::host
