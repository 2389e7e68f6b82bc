/*
 * Builds the start-up plug-ins as closures over shared objects: the desktop, the application
 * handle and, where given, a queue of dialog answers. A page command reads its arguments, rejects
 * with a text when they do not fit, and otherwise asks the desktop and settles the resolver, at
 * once or from a callback. Restart is split in two: the command sets a flag and asks for the exit,
 * and the exit hook acts on that flag. The store and window-state plug-ins bring no commands;
 * building them hands their object to the application.
 */
#include "shell/plugins/plugins.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdio>

#include "core/ipc/request.h"
#include "shell/plugins/store.h"
#include "shell/plugins/window_state.h"

namespace vc::host {
namespace {

std::string full_name(std::string_view plugin, std::string_view command) {
  return fmt::format("{}.{}", plugin, command);
}

// The reply of a dialog: a path, or a list of them when several may be chosen.
Value dialog_reply(const DialogRequest& request, const DialogAnswer& answer) {
  // A cancelled dialog and an empty list of paths both become null.
  if (!answer || answer->empty()) return Value(nullptr);
  // With `multiple`, one chosen path still comes as a list, ["/a.mp4"]; without it the reply is
  // "/a.mp4", and paths after the first are dropped.
  if (request.kind == DialogKind::Open && request.multiple) return to_value(*answer);
  return Value(answer->front());
}

PluginCommand dialog_command(std::string_view name, DialogKind kind,
                             std::shared_ptr<Desktop> desktop,
                             std::shared_ptr<DialogAnswers> answers) {
  // The closure holds the full name, such as dialog.open, for its error texts, and shares
  // ownership of the desktop and the queue, so both live as long as the command does.
  return {std::string(name), [command = full_name("dialog", name), kind, desktop,
                              answers](const Value& args, Resolver resolver) {
            auto request = read_value<DialogRequest>(args);
            if (!request) {
              return resolver.reject(invalid_args_text("args", command, request.error().text()));
            }
            // The kind follows from the command invoked, whatever the arguments held.
            request->kind = kind;
            // A save names one file: a page that sends multiple: true to dialog.save still gets
            // one path, not a list.
            if (kind == DialogKind::Save) request->directory = request->multiple = false;
            // The arguments are checked before this branch, so a malformed request is rejected
            // with queued answers too, and uses none of them up.
            if (answers) {
              auto answer = answers->take();
              if (!answer) return resolver.reject(std::move(answer.error()));
              return resolver.resolve(dialog_reply(*request, *answer));
            }
            // The callback takes its own copies of the request and the resolver, because the local
            // `request` is gone once this function returns and the answer may come later.
            desktop->choose_paths(*request, [request = *request, resolver](DialogAnswer answer) {
              resolver.resolve(dialog_reply(request, answer));
            });
          }};
}

}  // namespace

Plugin clipboard_plugin(std::shared_ptr<Desktop> desktop) {
  return {"clipboard",
          {{"write_text",
            [desktop](const Value& args, Resolver resolver) {
              auto text = command_arg<std::string>(args, "clipboard.write_text", "text");
              if (!text) return resolver.reject(std::move(text.error()));
              auto written = desktop->write_clipboard_text(*text);
              if (!written) return resolver.reject(std::move(written.error()));
              resolver.resolve(Value(nullptr));
            }}},
          {}};
}

Plugin dialog_plugin(std::shared_ptr<Desktop> desktop, std::shared_ptr<DialogAnswers> answers) {
  return {"dialog",
          {dialog_command("open", DialogKind::Open, desktop, answers),
           dialog_command("save", DialogKind::Save, desktop, answers)},
          {}};
}

std::optional<std::string> open_url_refusal(std::string_view url) {
  static constexpr std::array<std::string_view, 3> kSchemes = {"https", "http", "mailto"};
  const size_t colon = url.find(':');
  std::string scheme(url.substr(0, colon == std::string_view::npos ? 0 : colon));
  // Taken as unsigned char, since std::tolower is undefined for negative values other than EOF.
  std::ranges::transform(scheme, scheme.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // A NUL would cut the URL short where the launcher reads it.
  if (std::ranges::find(kSchemes, scheme) != kSchemes.end() &&
      url.find('\0') == std::string_view::npos) {
    return std::nullopt;
  }
  return fmt::format("url must be an https, http or mailto address, got {}", url);
}

Plugin opener_plugin(std::shared_ptr<Desktop> desktop) {
  return {"opener",
          {{"open_url",
            [desktop](const Value& args, Resolver resolver) {
              auto url = command_arg<std::string>(args, "opener.open_url", "url");
              if (!url) return resolver.reject(std::move(url.error()));
              // Decided before the desktop sees the URL, so a refused one launches nothing.
              if (auto refusal = open_url_refusal(*url)) return resolver.reject(std::move(*refusal));
              // The page gets its reply when the launch reports its outcome, not when it is asked
              // for.
              desktop->launch_uri(*url, [resolver](std::expected<void, std::string> launched) {
                if (!launched) return resolver.reject(std::move(launched.error()));
                resolver.resolve(Value(nullptr));
              });
            }}},
          {}};
}

Plugin process_plugin(const AppHandle& app, std::shared_ptr<Desktop> desktop,
                      std::vector<std::string> arguments) {
  // Shared by the command and the exit hook, which are separate closures; it outlives whichever of
  // them goes first.
  auto requested = std::make_shared<std::atomic<bool>>(false);
  return {"process",
          {{"restart",
            [app, requested](const Value&, Resolver resolver) {
              requested->store(true);
              // The reply goes out before the exit is requested.
              resolver.resolve(Value(nullptr));
              app.request_exit();
            }}},
          [requested, desktop, arguments = std::move(arguments)] {
            // The hook runs at each end of the program; without a restart command before it, it
            // does nothing.
            if (!requested->load()) return;
            // An exec that succeeds replaces the process and does not return, so what comes back
            // is the reason of a failure.
            const std::string failed = desktop->exec(std::string(kOwnExecutable), arguments);
            fmt::print(stderr, "[process] could not restart: {}\n", failed);
          }};
}

Plugin store_plugin(AppHandle& app, const std::filesystem::path& data_folder) {
  // The effect is this registration with the application; the returned plug-in only puts the name
  // on the list.
  app.manage(std::make_shared<Stores>(data_folder));
  return {"store", {}, {}};
}

Plugin window_state_plugin(const AppHandle& app, const std::filesystem::path& config_folder) {
  app.keep_window_placements(std::make_shared<WindowStateKeeper>(config_folder));
  return {"window-state", {}, {}};
}

// The order of the calls is the order that names() reports and in which commands are registered
// and exit hooks run.
PluginBuilder startup_plugins(AppHandle& app, const PluginSetting& setting) {
  PluginBuilder builder(setting.folders.data);
  builder.add(clipboard_plugin(setting.desktop))
      .add(dialog_plugin(setting.desktop, setting.dialog_answers))
      .add(opener_plugin(setting.desktop))
      .add(process_plugin(app, setting.desktop, setting.arguments))
      .add(store_plugin(app, setting.folders.data))
      .add(window_state_plugin(app, setting.folders.config));
  return builder;
}

}  // namespace vc::host
