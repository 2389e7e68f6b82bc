/*
 * Stands in for the desktop by recording each request and answering at once. Both callbacks run
 * inside the call itself, before it returns, so a test needs no main loop. Tests queue dialog
 * answers first, run the code, then read the records through getters that return copies made under
 * the lock.
 */
#include "shell/plugins/fake/fake_desktop.h"

namespace vc::host {

std::expected<void, std::string> FakeDesktop::write_clipboard_text(const std::string& text) {
  const std::lock_guard guard(mutex_);
  clipboard_ = text;
  return {};
}

void FakeDesktop::choose_paths(const DialogRequest& request,
                               std::function<void(DialogAnswer)> answer) {
  {
    // The lock ends with this block, before the callback, which may call back into this object;
    // the mutex is not recursive.
    const std::lock_guard guard(mutex_);
    dialogs_.push_back(request);
  }
  answer(answers_.take().value_or(DialogAnswer()));
}

void FakeDesktop::launch_uri(const std::string& uri,
                             std::function<void(std::expected<void, std::string>)> done) {
  {
    const std::lock_guard guard(mutex_);
    launched_.push_back(uri);
  }
  done({});
}

std::string FakeDesktop::exec(const std::string& program,
                              const std::vector<std::string>& arguments) {
  const std::lock_guard guard(mutex_);
  execs_.push_back({program, arguments});
  // Returning means failure in this interface, so callers go down their error path.
  return "exec is recorded only";
}

std::string FakeDesktop::clipboard() {
  const std::lock_guard guard(mutex_);
  return clipboard_;
}

std::vector<DialogRequest> FakeDesktop::dialogs() {
  const std::lock_guard guard(mutex_);
  return dialogs_;
}

std::vector<std::string> FakeDesktop::launched() {
  const std::lock_guard guard(mutex_);
  return launched_;
}

std::vector<ExecCall> FakeDesktop::execs() {
  const std::lock_guard guard(mutex_);
  return execs_;
}

}  // namespace vc::host
