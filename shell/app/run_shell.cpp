/*
 * Assembles the desktop program and runs it to its exit status. Options come first, then telemetry
 * and the crash handler, then the host, the shell and its set-up steps, and last the windows and
 * assets that go into the host's configuration. The set-up callback handed to the host ties these
 * together. Clean-up follows the loop's return, or runs from the interrupt watcher when the loop
 * is gone.
 */
#include "shell/app/run_shell.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>

#include "shell/app/interrupt.h"
#include "shell/app/shell.h"
#include "shell/app/windows.h"
#include "shell/host/gtk/gtk_host.h"
#include "shell/observe/crash_handler.h"
#include "shell/observe/telemetry.h"
#include "shell/plugins/gtk/gtk_desktop.h"
#include "shell/plugins/updater/updater.h"

namespace vc::host {
// The front-end's build, embedded (frontend/); only the program links it.
std::span<const EmbeddedAsset> frontend_assets();
}  // namespace vc::host

namespace vc::shell {

AppContext create_app_context() {
  return {app_windows(), host::frontend_assets()};
}

int run_shell(int argc, char** argv) {
  const ShellOptions options = parse_shell_options(argc, argv);
  const observe::TelemetryGuard telemetry = observe::init_telemetry();
  observe::init_minidump_handler(telemetry);
  auto answers = host::dialog_answers_from_switches(options.automation, options.dialog_answers);
  if (!answers) {
    fmt::print(stderr, "[shell] {}\n", answers.error());
    // Bad dialog answers end the run here with status 2, before the host is created.
    return 2;
  }
  host::GtkHost host;
  const auto desktop = std::make_shared<host::GtkDesktop>();
  ShellApp shell =
      configure_shell(host.app(), {desktop, *answers, options.arguments, host::app_folders()});
  SetupSteps steps = default_setup_steps();
  // Owns copies of the handle, the desktop and the arguments; the desktop is the same shared
  // object the shell was configured with.
  steps.updater = [app = host.app(), desktop, arguments = options.arguments] {
    return std::expected<host::Plugin, std::string>(host::updater_plugin(
        host::build_updater_settings(host::app_folders()), app, desktop, arguments));
  };
  AppContext context = create_context_on_thread(&create_app_context);

  host::GtkHostConfig config;
  config.windows = std::move(context.windows);
  config.assets = context.assets;
  config.automation = options.automation;
  config.automation_windows_at_start = true;
  config.sandbox = options.sandbox;
  // Holds shell and steps by reference, so both must stay in place until host.run returns.
  config.setup = [&shell, &steps](host::AppHandle& app) {
    install_native_menu(app);
    return setup_app(app, shell, steps);
  };
  config.on_run_event = &on_run_event;
  if (auto built = host.build(std::move(config), shell.commands); !built) {
    fatal(fmt::format("error while building the Vellumcast shell: {}", built.error()));
  }

  // Shared by the normal end below and by an interrupt that finds the loop gone. It refers to
  // shell, which must still exist when either runs it.
  const auto clean_up = [&shell] {
    shell.plugins.after_exit();
    (void)observe::flush(std::chrono::seconds(2));
  };
  // Without the watcher an interrupt ends the process as it would any other.
  (void)watch_interrupts([app = host.app(), clean_up] { on_console_interrupt(app, clean_up); });

  const int status = host.run(argc, argv);
  clean_up();
  return status;
}

}  // namespace vc::shell
