// For benchmarks: a project in a fresh folder whose source 1 is the given
// media file, imported through the dispatcher, with its session open.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/base/temp_dir_testing.h"
#include "core/ipc/dispatcher.h"
#include "core/ipc/event_sink.h"
#include "core/ipc/reply.h"
#include "core/ipc/request.h"
#include "core/ipc/session.h"
#include "core/json/node.h"
#include "core/project/project.h"

namespace vc {

// The text must be a well-formed request: both results are unwrapped on the spot, so the caller
// gets no error to test.
inline IpcRequest decoded_request(const std::string& text) {
  return decode_ipc_request(parse_value(text).value()).value();
}

class SourceProject {
 public:
  // A failure to create the project or import the media throws, so an object that was constructed
  // has its source imported.
  explicit SourceProject(const std::filesystem::path& media) {
    auto project = create_project(dir_ / "bench.vellumcast");
    if (!project) throw std::runtime_error(project.error().text());
    (void)install_session(dispatcher, LoadedProject{std::move(*project), std::nullopt});
    const std::string import = R"({"id":1,"op":"importMedia","path":")" + media.string() + "\"}";
    if (!dispatch(dispatcher, decoded_request(import), sink).outcome) {
      throw std::runtime_error("importing " + media.filename().string() + " failed");
    }
  }
  SourceProject(const SourceProject&) = delete;
  SourceProject& operator=(const SourceProject&) = delete;
  // The session is closed while the members still exist. They are destroyed after this body in
  // reverse order, dir_ first, so without this call the project's folder object would go while the
  // dispatcher still had the session open.
  ~SourceProject() { close_session(dispatcher); }

  Dispatcher dispatcher;
  RecordingEventSink sink;

 private:
  testing::TempDir dir_;
};

}  // namespace vc
