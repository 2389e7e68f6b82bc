// vellumcast [--automation [--dialog-answers FILE]] [--no-sandbox]: the desktop
// editor. --automation lets WebKitWebDriver drive it; --dialog-answers answers
// its file dialogs from FILE (tests only); --no-sandbox is for containers that
// cannot run the web-process sandbox.
#include "shell/app/run_shell.h"
#include "shell/observe/crash_reporter.h"

int main(int argc, char** argv) {
  // As the crash reporter of a running program, this process serves it and ends here.
  vc::observe::run_crash_reporter_server_if_asked(argc, argv);
  return vc::shell::run_shell(argc, argv);
}
