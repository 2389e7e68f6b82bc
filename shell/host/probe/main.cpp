// vc-host-probe [--automation [--dialog-answers FILE]] [--no-sandbox] [--bench N |
// --bench-raw N | --bench-frames N]: the host with the probe's commands, the
// start-up plug-ins and a small page, for the host's WebDriver tests and benchmarks. --no-sandbox is for containers
// that cannot run the web-process sandbox. --bench N times N round trips of a
// trivial command, --bench-raw N of a 1 MiB raw reply; each prints
// "round trips: N, median_us: M, p99_us: P" and exits. --bench-frames N sends
// N frames of 1280x720 RGBA to the page over a channel, and the same bytes over
// a loopback TCP socket, and copies them into memory fresh from the kernel,
// as the page's new ArrayBuffer for each frame is; it prints "frames: N,
// channel_ms: C, socket_ms: S, fresh_copy_ms: F" (per frame). Beside the shared
// probe commands, about_dialog {} answers the open About dialog's
// {program, version} and closes it, and widget_geometry {name} the screen
// rectangle {x, y, width, height} of the mapped widget of that name (a menu
// item is named by its id), for real pointer clicks. app_menu {project_open,
// labels} puts the application's own menu on the main window; every click is
// also sent to the page as the program sends it.
#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/host/gtk/gtk_host.h"
#include "shell/host/probe/probe_commands.h"
#include "shell/menu/menu.h"
#include "shell/menu/menu_state.h"
#include "shell/plugins/gtk/gtk_desktop.h"
#include "shell/plugins/plugins.h"

namespace vc::host {
std::span<const EmbeddedAsset> probe_assets();
}

namespace {

GtkWidget* find_named(GtkWidget* widget, std::string_view name) {
  if (gtk_widget_get_mapped(widget) && name == gtk_widget_get_name(widget)) return widget;
  GtkWidget* found = nullptr;
  if (GTK_IS_MENU_ITEM(widget)) {
    if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget))) {
      found = find_named(submenu, name);
    }
  }
  if (found == nullptr && GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* child = children; child != nullptr && found == nullptr; child = child->next) {
      found = find_named(GTK_WIDGET(child->data), name);
    }
    g_list_free(children);
  }
  return found;
}

void widget_geometry(const vc::Value& args, vc::host::Resolver resolver) {
  auto name = vc::host::command_arg<std::string>(args, "widget_geometry", "name");
  if (!name) return resolver.reject(std::move(name.error()));
  GtkWidget* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* toplevel = toplevels; toplevel != nullptr && found == nullptr;
       toplevel = toplevel->next) {
    found = find_named(GTK_WIDGET(toplevel->data), *name);
  }
  g_list_free(toplevels);
  if (found == nullptr) return resolver.reject(fmt::format("no mapped widget {}", *name));
  GtkAllocation allocation;
  gtk_widget_get_allocation(found, &allocation);
  // Mapped but not laid out yet, it has GTK's placeholder of 1 by 1 at -1, -1.
  if (allocation.width <= 1 || allocation.height <= 1) {
    return resolver.reject(fmt::format("widget {} is not laid out yet", *name));
  }
  int x = 0;
  int y = 0;
  gdk_window_get_origin(gtk_widget_get_window(found), &x, &y);
  if (!gtk_widget_get_has_window(found)) {
    x += allocation.x;
    y += allocation.y;
  }
  vc::Value geometry = vc::Value::object();
  geometry.set("x", vc::Value(x));
  geometry.set("y", vc::Value(y));
  geometry.set("width", vc::Value(allocation.width));
  geometry.set("height", vc::Value(allocation.height));
  resolver.resolve(geometry);
}

constexpr size_t kFrameBytes = 1280 * 720 * 4;
constexpr size_t kRawReplyBytes = size_t{1} << 20;

// Milliseconds per frame of `frames` frames of kFrameBytes written to a loopback
// TCP socket and read whole on the other side; a negative value when no socket
// could be made.
double socket_ms_per_frame(size_t frames) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  auto* generic = reinterpret_cast<sockaddr*>(&address);
  if (listener < 0 || bind(listener, generic, length) != 0 || listen(listener, 1) != 0 ||
      getsockname(listener, generic, &length) != 0) {
    return -1;
  }
  const int sender = socket(AF_INET, SOCK_STREAM, 0);
  if (connect(sender, generic, length) != 0) return -1;
  const int receiver = accept(listener, nullptr, nullptr);
  close(listener);
  const std::vector<uint8_t> frame(kFrameBytes, 7);
  const auto started = std::chrono::steady_clock::now();
  std::thread reading([&] {
    std::vector<uint8_t> buffer(1 << 20);
    size_t left = frames * kFrameBytes;
    while (left > 0) {
      const ssize_t got = read(receiver, buffer.data(), std::min(left, buffer.size()));
      if (got <= 0) return;
      left -= static_cast<size_t>(got);
    }
  });
  for (size_t n = 0; n < frames; ++n) {
    size_t sent = 0;
    while (sent < frame.size()) {
      const ssize_t wrote = write(sender, frame.data() + sent, frame.size() - sent);
      if (wrote <= 0) break;
      sent += static_cast<size_t>(wrote);
    }
  }
  reading.join();
  const auto elapsed = std::chrono::steady_clock::now() - started;
  close(sender);
  close(receiver);
  return std::chrono::duration<double, std::milli>(elapsed).count() / static_cast<double>(frames);
}

// Milliseconds per frame of copying `frames` frames of kFrameBytes each into
// memory fresh from the kernel: the floor of any carrier that gives the page a
// new buffer, high where a page fault costs much. Negative when no memory
// could be mapped.
double fresh_copy_ms_per_frame(size_t frames) {
  const std::vector<uint8_t> frame(kFrameBytes, 7);
  const auto started = std::chrono::steady_clock::now();
  for (size_t n = 0; n < frames; ++n) {
    void* into =
        mmap(nullptr, kFrameBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (into == MAP_FAILED) return -1;
    std::memcpy(into, frame.data(), kFrameBytes);
    munmap(into, kFrameBytes);
  }
  const auto elapsed = std::chrono::steady_clock::now() - started;
  return std::chrono::duration<double, std::milli>(elapsed).count() / static_cast<double>(frames);
}

}  // namespace

int main(int argc, char** argv) {
  vc::host::GtkHostConfig config;
  config.assets = vc::host::probe_assets();
  vc::host::WindowDefinition window;
  window.label = "main";
  window.title = "Vellumcast host probe";
  window.size = {800, 600};
  window.min_size = vc::host::WindowSize{400, 300};
  window.file_drop = true;
  config.windows.push_back(window);
  std::optional<std::filesystem::path> dialog_answers_file;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--automation") config.automation = true;
    if (arg == "--no-sandbox") config.sandbox = false;
    if (arg == "--dialog-answers" && i + 1 < argc) dialog_answers_file = argv[++i];
    // Each benchmark is a mode of the page, named after the switch.
    for (const std::string_view mode : {"bench", "bench-raw", "bench-frames"}) {
      if (arg.substr(0, 2) == "--" && arg.substr(2) == mode && i + 1 < argc) {
        config.windows.front().url = fmt::format("vc://app/index.html#{}={}", mode, argv[++i]);
      }
    }
  }
  auto dialog_answers = vc::host::dialog_answers_from_switches(config.automation, dialog_answers_file);
  if (!dialog_answers) {
    fmt::print(stderr, "{}\n", dialog_answers.error());
    return 2;
  }
  std::optional<vc::host::PluginBuilder> plugins;
  vc::host::WorkerPool pool = vc::host::make_blocking_pool();
  std::vector<std::chrono::steady_clock::time_point> ticks;
  double socket_ms = 0;
  double fresh_copy_ms = 0;
  const int status = vc::host::run_gtk_host(std::move(config), argc, argv, [&](vc::host::AppHandle& app) {
    vc::host::CommandTable commands = vc::host::probe_commands(
        app, pool, [app](const std::string& id) { vc::menu::emit_menu_event(app, id); });
    plugins.emplace(vc::host::startup_plugins(
        app, {std::make_shared<vc::host::GtkDesktop>(), *dialog_answers,
              std::vector<std::string>(argv, argv + argc), vc::host::app_folders()}));
    plugins->register_commands(commands);
    commands.add("widget_geometry", &widget_geometry);
    commands.add("app_menu", [app](const vc::Value& args, vc::host::Resolver resolver) {
      auto project_open = vc::host::command_arg<bool>(args, "app_menu", "project_open");
      if (!project_open) return resolver.reject(std::move(project_open.error()));
      auto given = vc::host::command_arg<vc::Value>(args, "app_menu", "labels");
      if (!given) return resolver.reject(std::move(given.error()));
      if (!given->is_object()) return resolver.reject("labels must be an object");
      vc::menu::Labels labels;
      for (const auto& member : given->members()) {
        if (member.value.kind() == vc::NodeKind::String) {
          labels.emplace(member.key.view(), member.value.as_string());
        }
      }
      auto menu = vc::menu::build_app_menu(app, *project_open, labels);
      if (!menu) return resolver.reject(std::move(menu.error()));
      if (auto installed = vc::menu::install_app_menu(app, std::move(*menu)); !installed) {
        return resolver.reject(std::move(installed.error()));
      }
      resolver.resolve(vc::Value(nullptr));
    });
    commands.add("about_dialog", [](const vc::Value&, vc::host::Resolver resolver) {
      GList* toplevels = gtk_window_list_toplevels();
      GtkWidget* about = nullptr;
      for (GList* toplevel = toplevels; toplevel != nullptr; toplevel = toplevel->next) {
        auto* widget = GTK_WIDGET(toplevel->data);
        if (GTK_IS_ABOUT_DIALOG(widget) && gtk_widget_get_visible(widget)) about = widget;
      }
      g_list_free(toplevels);
      if (about == nullptr) return resolver.reject("no About dialog is open");
      vc::Value found = vc::Value::object();
      found.set("program", vc::Value(gtk_about_dialog_get_program_name(GTK_ABOUT_DIALOG(about))));
      found.set("version", vc::Value(gtk_about_dialog_get_version(GTK_ABOUT_DIALOG(about))));
      gtk_widget_destroy(about);
      resolver.resolve(found);
    });
    // Each tick arrives one whole round trip after the one before.
    commands.add("bench_tick", [&](const vc::Value&, vc::host::Resolver resolver) {
      ticks.push_back(std::chrono::steady_clock::now());
      resolver.resolve(vc::Value(nullptr));
    });
    commands.add("bench_raw_tick", [&](const vc::Value&, vc::host::Resolver resolver) {
      ticks.push_back(std::chrono::steady_clock::now());
      resolver.resolve_bytes(std::vector<uint8_t>(kRawReplyBytes, 3));
    });
    commands.add("bench_frames", [&](const vc::Value& args, vc::host::Resolver resolver) {
      auto channel = vc::host::command_arg<vc::host::ChannelHandle>(args, "bench_frames", "channel");
      if (!channel) return resolver.reject(std::move(channel.error()));
      auto count = vc::host::command_arg<uint32_t>(args, "bench_frames", "count");
      if (!count) return resolver.reject(std::move(count.error()));
      pool.spawn([&ticks, &socket_ms, &fresh_copy_ms, channel = std::move(*channel),
                  count = *count, resolver = std::move(resolver)] {
        socket_ms = socket_ms_per_frame(count);
        fresh_copy_ms = fresh_copy_ms_per_frame(count);
        const std::vector<uint8_t> frame(kFrameBytes, 5);
        ticks.assign(1, std::chrono::steady_clock::now());
        for (uint32_t n = 0; n < count; ++n) {
          if (auto sent = channel.send(frame); !sent) return resolver.reject(sent.error());
        }
        resolver.resolve(vc::Value(nullptr));
      });
    });
    // The page has the last frame.
    commands.add("bench_frames_done", [&ticks, &socket_ms, &fresh_copy_ms, app](
                                          const vc::Value& args, vc::host::Resolver resolver) {
      const double frames = static_cast<double>(args.find("count")->as_unsigned());
      const double channel_ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - ticks[0])
              .count() / frames;
      fmt::print("frames: {}, channel_ms: {:.2f}, socket_ms: {:.2f}, fresh_copy_ms: {:.2f}\n",
                 frames, channel_ms, socket_ms, fresh_copy_ms);
      std::fflush(stdout);
      resolver.resolve(vc::Value(nullptr));
      if (auto main_window = app.window("main")) (void)main_window->destroy();
    });
    commands.add("bench_done", [&ticks, app](const vc::Value&, vc::host::Resolver resolver) {
      std::vector<double> trips;
      for (size_t i = 1; i < ticks.size(); ++i) {
        trips.push_back(std::chrono::duration<double, std::micro>(ticks[i] - ticks[i - 1]).count());
      }
      std::sort(trips.begin(), trips.end());
      if (!trips.empty()) {
        fmt::print("round trips: {}, median_us: {:.1f}, p99_us: {:.1f}\n", trips.size(),
                   trips[trips.size() / 2], trips[trips.size() * 99 / 100]);
      }
      std::fflush(stdout);
      resolver.resolve(vc::Value(nullptr));
      if (auto main_window = app.window("main")) (void)main_window->destroy();
    });
    return commands;
  });
  plugins->after_exit();
  return status;
}
