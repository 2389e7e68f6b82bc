// The life of the program, over any host (GTK, or the fake of the tests):
//   configure_shell   the plug-ins in order, the shared states, the command table
//   create_app_context on its own thread of an 8 MiB stack
//   install_native_menu once the windows are built
//   setup_app         once, when the loop is ready
//   on_run_event      an exit asked for, and the loop's end: the shutdown checkpoint
//   on_main_window_event  drags, drops and the close request of "main"
// run_shell (run_shell.h) takes these steps with the GTK host.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "shell/host/app.h"
#include "shell/host/assets.h"
#include "shell/host/commands.h"
#include "shell/host/pools.h"
#include "shell/plugins/plugin.h"
#include "shell/plugins/plugins.h"

namespace vc::shell {

// vellumcast [--automation [--dialog-answers FILE]] [--no-sandbox]
struct ShellOptions {
  bool automation = false;  // driven by WebKitWebDriver
  bool sandbox = true;      // --no-sandbox: test containers only
  std::optional<std::filesystem::path> dialog_answers;
  std::vector<std::string> arguments;  // the whole command line, for a restart
};
ShellOptions parse_shell_options(int argc, char** argv);

// The application as configured before the host is built. Its plug-ins and
// commands stay open to set-up, on the main thread. The pools end first,
// finishing the commands' work while the rest is still there.
struct ShellApp {
  host::PluginBuilder plugins;
  host::CommandTable commands;
  std::unique_ptr<host::HostPools> pools = std::make_unique<host::HostPools>();
};

// The six start-up plug-ins, then the crash-report bridge; the shared states;
// the plug-ins' commands and the shell's own.
ShellApp configure_shell(host::AppHandle& app, const host::PluginSetting& setting);

// What the web view is built with: the windows and the embedded front-end.
struct AppContext {
  std::vector<host::WindowDefinition> windows;
  std::span<const host::EmbeddedAsset> assets;
};
AppContext create_app_context();

inline constexpr size_t kContextStackBytes = size_t{8} << 20;

// Runs `create` on a thread of `stack_bytes` and joins it. Fatal without the
// thread: "unable to create thread with 8MiB stack"; an exception inside it
// ends the process with status 101 after "[shell] the application context
// panicked during creation".
AppContext create_context_on_thread(const std::function<AppContext()>& create,
                                    size_t stack_bytes = kContextStackBytes);

// The native menu on "main" as a project-less start has it, and its clicks
// forwarded to the page; a menu that cannot be made is logged.
void install_native_menu(const host::AppHandle& app);

// The steps of set-up that other parts of the shell give; each may be empty.
struct SetupSteps {
  std::function<void(const host::AppHandle&)> start_hang_watchdog;
  std::function<void(const host::AppHandle&)> restore_menus;
  // The updater plug-in, added to the running application.
  std::function<std::expected<host::Plugin, std::string>()> updater;
};
SetupSteps default_setup_steps();

// Fails only when the updater cannot be added.
[[nodiscard]] std::expected<void, std::string> setup_app(host::AppHandle& app, ShellApp& shell,
                                                         const SetupSteps& steps);

void on_run_event(const host::AppHandle& app, host::RunEvent event);

void on_main_window_event(const host::AppHandle& app, const host::WindowEvent& event);

// Prints "[shell] <text>" and ends the process with status 1.
[[noreturn]] void fatal(std::string_view text);

}  // namespace vc::shell
