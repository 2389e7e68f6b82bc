/*
 * Carries the application from its command line to shutdown, in steps the host takes in turn.
 * configure_shell fills the handle with states and gathers the plug-ins' and the shell's commands
 * in one table; setup_app later starts the background workers and listens to the main window,
 * whose events become messages to the page. A menu, idle-checkpoint thread or library folder that
 * fails is logged and passed over, while a context thread that cannot start ends the process and a
 * refused updater is returned as an error.
 */
#include "shell/app/shell.h"

#include <fmt/format.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string_view>

#include "core/json/codec.h"
#include "shell/app/checkpoints.h"
#include "shell/app/pump_start.h"
#include "shell/app/shared_states.h"
#include "shell/app/windows.h"
#include "shell/app_state/app_state.h"
#include "shell/commands/diagnostics.h"
#include "shell/commands/shell_commands.h"
#include "shell/ipc_bench/ipc_bench_commands.h"
#include "shell/launcher/launcher_commands.h"
#include "shell/menu/menu.h"
#include "shell/menu/menu_state.h"
#include "shell/observe/hang_watchdog.h"
#include "shell/plugins/crash_bridge/crash_bridge.h"
#include "shell/plugins/store.h"
#include "shell/road/ipc_road.h"
#include "shell/window/close_to_launcher.h"

namespace vc::shell {

ShellOptions parse_shell_options(int argc, char** argv) {
  ShellOptions options;
  options.arguments.assign(argv, argv + argc);
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--automation") options.automation = true;
    if (arg == "--no-sandbox") options.sandbox = false;
    // Taking the value with ++i keeps a file named like an option from being read as one. As the
    // last argument the option has no value and is ignored.
    if (arg == "--dialog-answers" && i + 1 < argc) options.dialog_answers = argv[++i];
  }
  return options;
}

ShellApp configure_shell(host::AppHandle& app, const host::PluginSetting& setting) {
  ShellApp shell{host::startup_plugins(app, setting), {}};
  // Crash reports are kept on this machine and always on, so the bridge is always there.
  shell.plugins.add(host::crash_bridge_plugin());
  register_shared_states(app);
  // The pointer is borrowed from shell.pools. Returning the ShellApp moves only the unique_ptr, so
  // the pool keeps its address.
  app.manage(std::make_shared<BlockingJobs>(BlockingJobs{&shell.pools->blocking}));
  app.manage(std::make_shared<host::AppFolders>(setting.folders));
  shell.plugins.register_commands(shell.commands);
  std::vector<commands::ShellCommand> rows = commands::shell_commands();
  for (commands::ShellCommand& row : road::ipc_commands()) rows.push_back(std::move(row));
  for (commands::ShellCommand& row : launcher::launcher_commands()) rows.push_back(std::move(row));
  for (commands::ShellCommand& row : commands::diagnostics_commands())
    rows.push_back(std::move(row));
  for (commands::ShellCommand& row : ipc_bench::ipc_bench_commands())
    rows.push_back(std::move(row));
  commands::add_shell_commands(shell.commands, rows, app, *shell.pools);
  return shell;
}

void fatal(std::string_view text) {
  fmt::print(stderr, "[shell] {}\n", text);
  // std::_Exit need not flush streams and runs no destructors or atexit handlers, so the message
  // is flushed by hand first.
  std::fflush(stderr);
  std::_Exit(1);
}

namespace {

// Lives on the stack of create_context_on_thread, so that function has to join the thread before
// it returns.
struct ContextThread {
  const std::function<AppContext()>* create;
  std::optional<AppContext> context;
};

void* create_context(void* data) {
  auto* thread = static_cast<ContextThread*>(data);
  // An exception that left a pthread start function would end in std::terminate, without this
  // message and status.
  try {
    thread->context = (*thread->create)();
  } catch (...) {
    std::fputs("[shell] the application context panicked during creation\n", stderr);
    std::fflush(stderr);
    std::_Exit(101);
  }
  return nullptr;
}

}  // namespace

AppContext create_context_on_thread(const std::function<AppContext()>& create, size_t stack_bytes) {
  ContextThread thread{&create, std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_t id{};
  const int set = pthread_attr_setstacksize(&attributes, stack_bytes);
  // pthread calls return their error rather than setting errno, so a refused stack size skips the
  // creation and both failures reach the same check.
  const int started = set != 0 ? set : pthread_create(&id, &attributes, &create_context, &thread);
  pthread_attr_destroy(&attributes);
  if (started != 0)
    fatal(fmt::format("unable to create thread with 8MiB stack: {}", std::strerror(started)));
  pthread_join(id, nullptr);
  // Needs no check for an empty optional: the thread has either filled it or ended the process,
  // and the join orders that write before this read.
  return std::move(*thread.context);
}

void install_native_menu(const host::AppHandle& app) {
  auto menu = menu::build_app_menu(app, false, menu::current_menu_labels());
  if (!menu) {
    fmt::print(stderr, "[shell menu] the menu could not be built: {}\n", menu.error());
  } else if (auto installed = menu::install_app_menu(app, std::move(*menu)); !installed) {
    fmt::print(stderr, "[shell menu] the menu could not be installed: {}\n", installed.error());
  }
  // Registered whether or not the menu could be installed; the lambda holds its own copy of the
  // handle.
  app.on_menu_event([app](const std::string& id) { menu::emit_menu_event(app, id); });
}

// The updater is left empty, so setup_app skips that step unless the caller fills it in.
SetupSteps default_setup_steps() {
  return {[](const host::AppHandle&) { observe::start_hang_watchdog(); },
          [](const host::AppHandle& app) {
            menu::restore_cached_menu_labels(app);
            menu::rebuild_open_recent_menu(app);
          },
          {}};
}

std::expected<void, std::string> setup_app(host::AppHandle& app, ShellApp& shell,
                                           const SetupSteps& steps) {
  if (steps.start_hang_watchdog) steps.start_hang_watchdog(app);
  (void)app.manage_running(std::make_shared<PumpWorkerState>(start_pump_worker(app)));
  if (auto started = start_idle_checkpoint(app, idle_checkpoint_poll_interval()); !started) {
    fmt::print(stderr, "[idle-checkpoint] failed to start poll thread: {}\n", started.error());
  }
  if (auto stores = app.state<host::Stores>()) {
    // Called for its effects: the first run chooses and stores a default folder, and each run
    // creates the folder if it is missing. The path itself is not needed here.
    if (auto library = app_state::resolve_library_dir(*stores); !library) {
      fmt::print(stderr, "[shell app_state] failed to resolve project library dir: {}\n",
                 library.error());
    }
  }
  if (steps.restore_menus) steps.restore_menus(app);
  if (steps.updater) {
    auto updater = steps.updater();
    // An error leaves before the window listener below is added, so a caller must not go on with a
    // half set-up application.
    if (!updater) return std::unexpected(std::move(updater.error()));
    if (auto added = shell.plugins.add_running(std::move(*updater), shell.commands); !added) {
      return added;
    }
  }
  if (auto main = app.window(kMainWindow)) {
    (void)main->on_event(
        [app](const host::WindowEvent& event) { on_main_window_event(app, event); });
  }
  return {};
}

void on_run_event(const host::AppHandle& app, host::RunEvent event) {
  switch (event) {
    case host::RunEvent::ExitRequested:
    // Both events lead to the same checkpoint, so one exit can call it twice: when it is asked for
    // and when the loop ends.
    case host::RunEvent::Exit:
      shutdown_checkpoint(app);
      break;
  }
}

void on_main_window_event(const host::AppHandle& app, const host::WindowEvent& event) {
  switch (event.kind) {
    case host::WindowEventKind::DragEnter:
      app.emit("file://drag-enter", "null");
      break;
    case host::WindowEventKind::DragOver:
      break;
    case host::WindowEventKind::Drop: {
      std::vector<std::string> paths;
      for (const host::DroppedPath& path : event.paths) {
        // A path that is not UTF-8 comes as raw bytes and is left out, since JSON text cannot
        // carry it. A drop of nothing but such paths emits no event.
        if (const auto* text = std::get_if<std::string>(&path)) paths.push_back(*text);
      }
      if (!paths.empty()) app.emit("file://drop", to_json_text(paths));
      break;
    }
    case host::WindowEventKind::DragLeave:
      app.emit("file://drag-leave", "null");
      break;
    case host::WindowEventKind::CloseRequested:
      if (event.close) window::request_close_to_launcher(app, *event.close);
      break;
  }
}

}  // namespace vc::shell
