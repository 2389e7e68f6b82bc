/*
 * Collects plug-ins in an ordered list and turns each of their commands into a command table
 * entry. At start-up the plug-ins are added first and registered together afterwards; one that
 * arrives later goes through add_running, which does both steps for it alone. The exit hooks are
 * run from the same list.
 */
#include "shell/plugins/plugin.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "shell/host/app.h"

namespace vc::host {

PluginBuilder::PluginBuilder(std::filesystem::path data_folder)
    : data_folder_(std::move(data_folder)) {}

bool PluginBuilder::has(const std::string& name) const {
  return std::ranges::any_of(plugins_, [&](const Plugin& added) { return added.name == name; });
}

PluginBuilder& PluginBuilder::add(Plugin plugin) {
  if (has(plugin.name)) {
    fmt::print(stderr, "[host] plug-in {} added twice\n", plugin.name);
    std::abort();
  }
  plugins_.push_back(std::move(plugin));
  return *this;
}

std::vector<std::string> PluginBuilder::names() const {
  std::vector<std::string> names;
  for (const Plugin& plugin : plugins_) names.push_back(plugin.name);
  return names;
}

void PluginBuilder::register_commands(CommandTable& commands) const {
  // Each answer owns its text and resolves with a new Value made from it, so the command can be
  // invoked again and again.
  const auto answer = [](std::string text) {
    return [text = std::move(text)](const Value&, Resolver resolver) { resolver.resolve(Value(text)); };
  };
  commands.add("app.name", answer(std::string(kAppName)));
  commands.add("app.version", answer(std::string(package_version())));
  commands.add("path.app_data_dir", answer(data_folder_.string()));
  for (const Plugin& plugin : plugins_) register_plugin(plugin, commands);
}

void PluginBuilder::register_plugin(const Plugin& plugin, CommandTable& commands) {
  for (const PluginCommand& command : plugin.commands) {
    commands.add(fmt::format("{}.{}", plugin.name, command.name), command.function);
  }
}

std::expected<void, std::string> PluginBuilder::add_running(Plugin plugin, CommandTable& commands) {
  // Checked before anything changes: a taken name leaves both the table and the list as they were.
  if (has(plugin.name)) return std::unexpected(fmt::format("plug-in {} is added already", plugin.name));
  // Registered before the move below, which leaves `plugin` without its name and commands.
  register_plugin(plugin, commands);
  plugins_.push_back(std::move(plugin));
  return {};
}

void PluginBuilder::after_exit() const {
  for (const Plugin& plugin : plugins_) {
    // Calling an empty std::function would throw, and a plug-in may come without a hook.
    if (plugin.after_exit) plugin.after_exit();
  }
}

}  // namespace vc::host
