// Answers for file dialogs given in advance, one per dialog in order, for
// tests: the fake host holds them directly; the program reads them from
// `--dialog-answers FILE`, a JSON list whose items are each a path, a list of
// paths or null (cancel), accepted only with `--automation`. Nothing of what the
// file holds is logged; messages name the file by its name.
#pragma once

#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shell/plugins/desktop.h"

namespace vc::host {

class DialogAnswers {
 public:
  void push(DialogAnswer answer);
  // The next answer; "no dialog answer is left" when none is.
  [[nodiscard]] std::expected<DialogAnswer, std::string> take();

 private:
  std::mutex mutex_;
  std::deque<DialogAnswer> answers_;
};

// The queue the switches ask for: none without `file`; "--dialog-answers needs
// --automation" for a file without automation.
[[nodiscard]] std::expected<std::shared_ptr<DialogAnswers>, std::string> dialog_answers_from_switches(
    bool automation, const std::optional<std::filesystem::path>& file);

}  // namespace vc::host
