// The desktop of headless tests: the clipboard is a string, dialogs are
// answered from a queue it holds and their requests recorded, URIs handed to
// the launcher and programs exec'd are recorded and go nowhere.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "shell/plugins/desktop.h"
#include "shell/plugins/dialog_answers.h"

namespace vc::host {

struct ExecCall {
  std::string program;
  std::vector<std::string> arguments;
  bool operator==(const ExecCall&) const = default;
};

class FakeDesktop final : public Desktop {
 public:
  std::expected<void, std::string> write_clipboard_text(const std::string& text) override;
  // An empty queue cancels the dialog.
  void choose_paths(const DialogRequest& request, std::function<void(DialogAnswer)> answer) override;
  void launch_uri(const std::string& uri,
                  std::function<void(std::expected<void, std::string>)> done) override;
  std::string exec(const std::string& program, const std::vector<std::string>& arguments) override;

  DialogAnswers& dialog_answers() { return answers_; }
  std::string clipboard();
  std::vector<DialogRequest> dialogs();
  std::vector<std::string> launched();
  std::vector<ExecCall> execs();

 private:
  DialogAnswers answers_;
  std::mutex mutex_;
  std::string clipboard_;
  std::vector<DialogRequest> dialogs_;
  std::vector<std::string> launched_;
  std::vector<ExecCall> execs_;
};

}  // namespace vc::host
