// The host's plug-ins, each built over what it needs, and the six a program
// starts with, in their order: clipboard, dialog, opener, process, store and
// window-state.
//   clipboard.write_text {text}                     writes the text; null
//   dialog.open {title?, filters?, defaultPath?, directory?, multiple?}
//                                                   a path, a list of paths when
//                                                   multiple, or null on cancel
//   dialog.save {title?, filters?, defaultPath?}    a path, or null on cancel
//   opener.open_url {url}                           an https, http or mailto URL
//                                                   to the default application; null
//   process.restart                                 null; the program ends and
//                                                   starts again with its arguments
// The store gives the page no commands; the program reaches its `Stores`, a
// shared state of the application, natively.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/host/app.h"
#include "shell/plugins/desktop.h"
#include "shell/plugins/dialog_answers.h"
#include "shell/plugins/plugin.h"

namespace vc::host {

inline constexpr std::string_view kOwnExecutable = "/proc/self/exe";

Plugin clipboard_plugin(std::shared_ptr<Desktop> desktop);
// With `answers`, dialogs are answered from them and never shown.
Plugin dialog_plugin(std::shared_ptr<Desktop> desktop, std::shared_ptr<DialogAnswers> answers);
Plugin opener_plugin(std::shared_ptr<Desktop> desktop);
// `arguments` are the program's whole command line, its name first.
Plugin process_plugin(const AppHandle& app, std::shared_ptr<Desktop> desktop,
                      std::vector<std::string> arguments);
// Registers `Stores` over `data_folder` as a shared state: before the
// application is built.
Plugin store_plugin(AppHandle& app, const std::filesystem::path& data_folder);
Plugin window_state_plugin(const AppHandle& app, const std::filesystem::path& config_folder);

// "url must be an https, http or mailto address, got <url>", or nothing for
// such a URL: a fault in the page must not start local files or programs.
std::optional<std::string> open_url_refusal(std::string_view url);

struct PluginSetting {
  std::shared_ptr<Desktop> desktop;
  std::shared_ptr<DialogAnswers> dialog_answers;  // none outside tests
  std::vector<std::string> arguments;
  AppFolders folders;
};

PluginBuilder startup_plugins(AppHandle& app, const PluginSetting& setting);

}  // namespace vc::host
