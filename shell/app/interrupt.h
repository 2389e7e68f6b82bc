// Console interrupts: SIGINT, SIGTERM and SIGHUP each write one byte to a
// pipe from their handler, and a watcher thread runs the program's handler
// for each byte, out of signal context. No signal is blocked: a blocked mask
// would be inherited by the web processes.
#pragma once

#include <expected>
#include <functional>
#include <string>

#include "shell/host/app.h"

namespace vc::shell {

// Installs the handlers, replacing earlier ones, and starts the watcher
// thread "interrupt-watch". A failed read ends the watcher with the line
// "[shell] interrupt watcher failed: <error>"; later interrupts go unheard.
[[nodiscard]] std::expected<void, std::string> watch_interrupts(std::function<void()> on_interrupt);

// The shutdown checkpoint, then an exit with status 0 through the loop; when
// the loop is gone, `clean_up` and an exit with status 0 at once.
void on_console_interrupt(const host::AppHandle& app, const std::function<void()>& clean_up);

}  // namespace vc::shell
