// For tests: requests from their JSON text through the decoder and dispatch,
// answered as the envelope text the front-end receives.
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "core/base/temp_dir_testing.h"
#include "core/ipc/dispatcher.h"
#include "core/ipc/event_sink.h"
#include "core/ipc/request.h"
#include "core/json/node.h"
#include "core/project/project.h"

namespace vc::dispatcher_testing {

inline IpcRequest request_of(std::string_view text) {
  auto value = parse_value(text);
  if (!value) throw std::runtime_error(value.error().text());
  auto request = decode_ipc_request(*value);
  if (!request) throw std::runtime_error(request.error());
  return std::move(*request);
}

// The envelope of the request given as JSON text.
inline std::string envelope(Dispatcher& dispatcher, std::string_view text, EventSink& sink) {
  DispatchResult result = dispatch(dispatcher, request_of(text), sink);
  return write_ipc_reply(result.id, std::move(result.outcome));
}

inline std::string envelope(Dispatcher& dispatcher, std::string_view text) {
  RecordingEventSink sink;
  return envelope(dispatcher, text, sink);
}

// A fresh project file installed as the session, without an edit model.
inline void install_new_project(Dispatcher& dispatcher, const std::filesystem::path& path) {
  auto project = create_project(path);
  if (!project) throw std::runtime_error(project.error().text());
  (void)install_session(dispatcher, LoadedProject{std::move(*project), std::nullopt});
}

}  // namespace vc::dispatcher_testing
