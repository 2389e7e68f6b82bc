// The shell configured over the fake host in a folder of its own, its
// commands invoked as the page would.
#pragma once

#include <string>

#include "core/base/temp_dir_testing.h"
#include "shell/app/shell.h"
#include "shell/host/fake/fake_host.h"
#include "shell/plugins/fake/fake_desktop.h"

namespace vc::commands {

struct ShellFixture {
  vc::testing::TempDir root;
  std::shared_ptr<host::FakeHost> host = std::make_shared<host::FakeHost>();
  host::AppHandle app{host};
  shell::ShellApp shell = shell::configure_shell(
      app, {std::make_shared<host::FakeDesktop>(),
            nullptr,
            {"vellumcast"},
            {root / "data", root / "cache", root / "config", root / "state", root / "Documents"}});

  // Awaited, with the main-thread queue drained.
  host::InvokeAnswer invoke(std::string name, std::string args_json = "{}") {
    auto answer = host->invoke_answer(shell.commands, std::move(name), std::move(args_json));
    return host->await(answer);
  }
};

inline host::InvokeAnswer resolved(std::string json) {
  return host::InvokeOutcome(std::move(json));
}
inline host::InvokeAnswer rejected(std::string text) {
  return host::InvokeOutcome(std::unexpected(std::move(text)));
}

}  // namespace vc::commands
