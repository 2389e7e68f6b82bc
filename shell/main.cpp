// vellumcast [--automation [--dialog-answers FILE]] [--no-sandbox]: the desktop
// editor. --automation lets WebKitWebDriver drive it; --dialog-answers answers
// its file dialogs from FILE (tests only); --no-sandbox is for containers that
// cannot run the web-process sandbox.
#include "shell/app/run_shell.h"

int main(int argc, char** argv) {
  return vc::shell::run_shell(argc, argv);
}
