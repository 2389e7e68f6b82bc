/*
 * Creates a project in a new temporary folder, installs it as the dispatcher's session, then sends
 * corrections through the ordinary edit path until kUndoLogCap of them have been applied. The
 * destructor closes the session before deleting the folder. The two free functions expect text
 * that parses and decodes, since they unwrap each result directly.
 */
#include "bench/full_log_session.h"

#include <stdlib.h>

#include <stdexcept>
#include <string>
#include <utility>

#include "core/ipc/edit_road.h"
#include "core/ipc/reply.h"
#include "core/ipc/session.h"
#include "core/json/node.h"
#include "core/project/undo_log.h"

namespace vc {

FullLogSession::FullLogSession(SourceTranscript transcript, EditState state) {
  std::string pattern = (std::filesystem::temp_directory_path() / "vc-bench-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real folder name only after this call.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  auto project = create_project(dir_ / "bench.vellumcast");
  if (!project) throw std::runtime_error(project.error().text());
  // Read before the transcript is moved into the model. It must not be zero, as it is the divisor
  // below.
  const auto word_count = static_cast<int64_t>(transcript.words.size());
  auto model = new_edit_model(std::move(transcript), std::move(state));
  if (!model) throw std::runtime_error(model.error().text);
  (void)install_session(dispatcher, LoadedProject{std::move(*project), std::move(*model)});
  for (uint64_t i = 0; i < kUndoLogCap; ++i) {
    // With three words, steps 0 to 3 correct ids 1, 2, 3, 1; the text carries the step number, so
    // a word met again still changes.
    const Command correction = CorrectionCommand{CorrectWord{
        static_cast<WordId>(static_cast<int64_t>(i) % word_count + 1), "w" + std::to_string(i)}};
    if (!apply_edit_command(dispatcher, correction, EditOrigin::Text, sink)) {
      throw std::runtime_error("filling the log failed");
    }
  }
}

FullLogSession::~FullLogSession() {
  close_session(dispatcher);
  // Passing an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

IpcRequest decoded(std::string_view text) {
  return decode_ipc_request(parse_value(text).value()).value();
}

std::string through_road(Dispatcher& dispatcher, std::string_view text, EventSink& sink) {
  auto value = parse_value(text);
  auto request = decode_ipc_request(*value);
  DispatchResult result = dispatch(dispatcher, std::move(*request), sink);
  return write_ipc_reply(result.id, std::move(result.outcome));
}

}  // namespace vc
