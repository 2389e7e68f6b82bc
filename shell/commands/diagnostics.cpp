/*
 * Builds the rows for get_dialog_dir and host_info. The first looks up a folder in the stores
 * shared through the app handle, the second joins the package version with the record its machine
 * source gives.
 */
#include "shell/commands/diagnostics.h"

#include <optional>
#include <string>

#include "shell/app/shared_states.h"
#include "shell/app_state/app_state.h"
#include "shell/plugins/store.h"

namespace vc::commands {
namespace {

// Positions 0 and 1 follow the row below; changing the row's order or types means changing them
// here too.
host::InvokeAnswer get_dialog_dir(const CommandCall& call) {
  auto folder = app_state::lookup_dialog_dir(shell::shared_state<host::Stores>(call.app),
                                             call.args.get<std::string>(0),
                                             call.args.get<std::optional<std::string>>(1));
  if (!folder) return host::InvokeOutcome(std::unexpected(std::move(folder.error())));
  return json_answer(*folder);
}

}  // namespace

std::vector<ShellCommand> diagnostics_commands(DiagnosticsSources sources) {
  return {
      {"get_dialog_dir",
       {arg<std::string>("key"), arg<std::optional<std::string>>("group")},
       RunMode::TaskPool,
       &get_dialog_dir},
      {"host_info",
       {},
       RunMode::TaskPool,
       [machine = std::move(sources.machine)](const CommandCall&) -> host::InvokeAnswer {
         // The source is called on each invoke, so probing only once is up to the source, not this
         // row.
         return host::InvokeOutcome(host::host_info_json(host::package_version(), machine()));
       }},
  };
}

}  // namespace vc::commands
