/*
 * Holds the prepared dialog answers as a first-in, first-out queue and fills it from a JSON file.
 * dialog_answers_from_switches decides whether a file is read at all; read_dialog_answers then
 * parses it and pushes one answer per item, in the order of the list. A single unusable item
 * refuses the whole file, so a caller gets a complete queue or an error. Both queue methods take
 * the same mutex, so pushing and taking may happen on different threads.
 */
#include "shell/plugins/dialog_answers.h"

#include <fmt/format.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "core/base/io_error.h"

namespace vc::host {

void DialogAnswers::push(DialogAnswer answer) {
  const std::lock_guard guard(mutex_);
  answers_.push_back(std::move(answer));
}

std::expected<DialogAnswer, std::string> DialogAnswers::take() {
  const std::lock_guard guard(mutex_);
  if (answers_.empty()) return std::unexpected(std::string("no dialog answer is left"));
  // Taking uses the answer up: two dialogs need two entries, even when their paths are the same.
  DialogAnswer answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

namespace {

// Two layers of optional: the outer one is empty for an item of the wrong shape, the inner one for
// a cancelled dialog. So null gives a filled outer value around an empty inner one, "/a" gives a
// list of one path, and [] gives an empty list, which is not a cancel.
std::optional<DialogAnswer> answer_of(const Value& item) {
  if (item.is_null()) return DialogAnswer();
  if (item.kind() == NodeKind::String) return DialogAnswer(std::vector{std::string(item.as_string())});
  auto paths = read_value<std::vector<std::string>>(item);
  if (!paths) return std::nullopt;
  return DialogAnswer(std::move(*paths));
}

std::expected<std::shared_ptr<DialogAnswers>, std::string> read_dialog_answers(
    const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // errno is read straight away, before another call can change it.
  if (!in) return std::unexpected(io_error_from_errno("read dialog answers", file, errno).message);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  const std::string name = file_name_for_message(file);
  auto list = parse_value(text);
  if (!list) {
    return std::unexpected(fmt::format("dialog answers {}: {}", name, list.error().text()));
  }
  auto answers = std::make_shared<DialogAnswers>();
  const auto refused = [&] {
    return std::unexpected(fmt::format(
        "dialog answers {} must be a JSON list of paths, lists of paths or nulls", name));
  };
  if (!list->is_array()) return refused();
  for (const Value& item : list->elements()) {
    auto answer = answer_of(item);
    if (!answer) return refused();
    answers->push(std::move(*answer));
  }
  return answers;
}

}  // namespace

std::expected<std::shared_ptr<DialogAnswers>, std::string> dialog_answers_from_switches(
    bool automation, const std::optional<std::filesystem::path>& file) {
  // A null queue is a success here, so callers must test the pointer as well as the error.
  // Automation without a file is fine.
  if (!file) return nullptr;
  if (!automation) return std::unexpected(std::string("--dialog-answers needs --automation"));
  return read_dialog_answers(*file);
}

}  // namespace vc::host
