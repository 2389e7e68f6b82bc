/*
 * Sends JSON requests through decoding, dispatch and reply writing, then compares the whole reply
 * text, so id, status, code and message are checked together. The helpers in dispatcher_testing
 * also serve other test files; they throw on input they cannot use, so a broken request or project
 * setup is not mistaken for a refusal by the dispatcher. The last two tests call the accessors
 * directly, without JSON.
 */
#include "core/ipc/dispatcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ipc/dispatcher_testing.h"
#include "core/ipc/reply.h"
#include "core/ipc/request.h"
#include "core/json/node.h"
#include "core/project/project.h"

namespace vc {

namespace dispatcher_testing {

// Fails in two places, text that is not JSON and JSON that is not a known request, and throws the
// reason in both; gtest reports the exception as a failure of the running test.
IpcRequest request_of(std::string_view text) {
  auto value = parse_value(text);
  if (!value) throw std::runtime_error(value.error().text());
  auto request = decode_ipc_request(*value);
  if (!request) throw std::runtime_error(request.error());
  return std::move(*request);
}

std::string envelope(Dispatcher& dispatcher, std::string_view text, EventSink& sink) {
  DispatchResult result = dispatch(dispatcher, request_of(text), sink);
  return write_ipc_reply(result.id, std::move(result.outcome));
}

// For callers that do not look at events: they are recorded in a local sink and dropped with it.
std::string envelope(Dispatcher& dispatcher, std::string_view text) {
  RecordingEventSink sink;
  return envelope(dispatcher, text, sink);
}

// The session starts without an edit model, which the no-transcript test relies on when it calls
// loaded_edit_model.
void install_new_project(Dispatcher& dispatcher, const std::filesystem::path& path) {
  auto project = create_project(path);
  if (!project) throw std::runtime_error(project.error().text());
  (void)install_session(dispatcher, LoadedProject{std::move(*project), std::nullopt});
}

}  // namespace dispatcher_testing

namespace {

using dispatcher_testing::envelope;
using dispatcher_testing::install_new_project;

// One request and the exact reply expected for it, compared byte for byte, so key order and
// spacing count too.
struct EnvelopeCase {
  std::string request;
  std::string envelope;
};

// The cases run in order on one dispatcher, so a case sees what earlier ones left behind. The sink
// is new for each case, which ties a stray event to the request that sent it.
void expect_envelopes(Dispatcher& dispatcher, const std::vector<EnvelopeCase>& cases) {
  for (const EnvelopeCase& c : cases) {
    RecordingEventSink sink;
    EXPECT_EQ(envelope(dispatcher, c.request, sink), c.envelope) << c.request;
    EXPECT_TRUE(sink.events.empty()) << c.request;
  }
}

// The tail of a reply after its id: a case puts R"({"id":2,)" in front to make the whole object,
// so one constant serves many ids.
const std::string kNoProject =
    R"("status":"err","error":{"code":"no_project_open","message":"no project is open"}})";
const std::string kUntitledRefused =
    R"("status":"err","error":{"code":"invalid_command","message":"newUntitledProject must be resolved by the shell adapter"}})";
const std::string kDownloadRefused =
    R"("status":"err","error":{"code":"invalid_command","message":"ModelDownload must be handled by the shell adapter, not the dispatcher"}})";
const std::string kAck = R"("status":"ok","payload":{"kind":"ack"}})";

// Closing with nothing open is acknowledged, while saving is refused. The id 18446744073709551615
// is 2^64 - 1, the largest unsigned 64-bit value; passing it through a double or a signed integer
// would change it, and 0 must not be taken for an absent id.
TEST(Dispatch, WithoutAProject) {
  Dispatcher dispatcher;
  expect_envelopes(dispatcher,
                   {
                       {R"({"id":1,"op":"closeProject"})", R"({"id":1,)" + kAck},
                       {R"({"id":2,"op":"saveProject"})", R"({"id":2,)" + kNoProject},
                       {R"({"id":3,"op":"newUntitledProject"})", R"({"id":3,)" + kUntitledRefused},
                       {R"({"id":4,"op":"modelDownload","model_id":"m","url":"https://x/m.bin",)"
                        R"("sha256":"ab","models_dir":"/m"})",
                        R"({"id":4,)" + kDownloadRefused},
                       {R"({"id":5,"op":"cancelScan","scan":"waveform"})", R"({"id":5,)" + kAck},
                       // The request id comes back unchanged with replies and errors.
                       {R"({"id":0,"op":"closeProject"})", R"({"id":0,)" + kAck},
                       {R"({"id":18446744073709551615,"op":"saveProject"})",
                        R"({"id":18446744073709551615,)" + kNoProject},
                   });
  // None of these requests may leave a session behind.
  EXPECT_FALSE(dispatcher.session);
}

// The refused operations give the same text as without a project, so their answer does not depend
// on the session; saveProject now succeeds where it was refused before.
TEST(Dispatch, RefusalsHoldWithAProjectOpen) {
  testing::TempDir dir;
  Dispatcher dispatcher;
  install_new_project(dispatcher, dir / "a.vellumcast");
  expect_envelopes(dispatcher,
                   {
                       {R"({"id":1,"op":"newUntitledProject"})", R"({"id":1,)" + kUntitledRefused},
                       {R"({"id":2,"op":"modelDownload","model_id":"m","url":"u","sha256":"s",)"
                        R"("models_dir":"/m"})",
                        R"({"id":2,)" + kDownloadRefused},
                       {R"({"id":3,"op":"cancelScan","scan":"audition"})", R"({"id":3,)" + kAck},
                       {R"({"id":4,"op":"saveProject"})", R"({"id":4,)" + kAck},
                   });
  // Neither the refusals nor the save may close the project.
  EXPECT_TRUE(dispatcher.session);
}

TEST(Dispatch, NoTranscriptNamesTheProject) {
  testing::TempDir dir;
  Dispatcher dispatcher;
  install_new_project(dispatcher, dir / "talk.vellumcast");
  // Built directly first, so its code and text are pinned down before the accessor's error is
  // compared with it.
  const IpcError error = no_transcript_error(*dispatcher.session);
  EXPECT_EQ(error.code, IpcErrorCode::NoTranscript);
  EXPECT_EQ(error.message,
            "project \"" + (dir / "talk.vellumcast").string() + "\" has no transcript");
  // A new project holds no model and this accessor does not create one, so it must return that
  // same error.
  auto loaded = loaded_edit_model(dispatcher);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), error);
}

// The model accessors look for the session first, so without one they report no_project_open and
// not no_transcript, which would need a project path to name.
TEST(Dispatch, SessionAccessorsWithoutAProject) {
  Dispatcher dispatcher;
  const IpcError expected{IpcErrorCode::NoProjectOpen, "no project is open"};
  EXPECT_EQ(require_open_project(dispatcher).error(), expected);
  EXPECT_EQ(edit_model_of_session(dispatcher).error(), expected);
  EXPECT_EQ(loaded_edit_model(dispatcher).error(), expected);
}

}  // namespace
}  // namespace vc
