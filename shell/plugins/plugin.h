// Host plug-ins: each is a name and the commands it gives the page, which the
// command table knows as "<plug-in>.<command>" (dialog.open). The builder keeps
// the plug-ins in the order they were added and registers their commands; what
// a plug-in leaves for after the main loop (a restart) runs once the host has
// cleaned up. The host's own app.name, app.version and path.app_data_dir are
// there from the start and are no plug-in.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "shell/host/commands.h"

namespace vc::host {

struct PluginCommand {
  std::string name;
  CommandFunction function;
};

struct Plugin {
  std::string name;
  std::vector<PluginCommand> commands;
  std::function<void()> after_exit;  // none for most
};

class PluginBuilder {
 public:
  // `data_folder` is what path.app_data_dir answers.
  explicit PluginBuilder(std::filesystem::path data_folder);

  // A second plug-in of one name is a fault of the program and aborts.
  PluginBuilder& add(Plugin plugin);
  // Adds a plug-in to the running application, on the main thread where the
  // commands are dispatched: its commands join `commands`. "plug-in <name> is
  // added already" for a name taken.
  [[nodiscard]] std::expected<void, std::string> add_running(Plugin plugin, CommandTable& commands);
  std::vector<std::string> names() const;
  void register_commands(CommandTable& commands) const;
  // Runs after the host's loop has ended and the host has cleaned up.
  void after_exit() const;

 private:
  bool has(const std::string& name) const;
  static void register_plugin(const Plugin& plugin, CommandTable& commands);
  std::filesystem::path data_folder_;
  std::vector<Plugin> plugins_;
};

}  // namespace vc::host
