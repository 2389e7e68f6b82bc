// The whole life of the process on its main thread: crash reporting, the
// application configured and built on the GTK host, interrupts watched, the
// loop run until the application exits; its exit status.
#pragma once

namespace vc::shell {

int run_shell(int argc, char** argv);

}  // namespace vc::shell
