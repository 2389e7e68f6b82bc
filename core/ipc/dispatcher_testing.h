// For tests: requests from their JSON text through the decoder and dispatch,
// answered as the envelope text the front-end receives. Built once, in
// dispatcher_test.cpp, so that a test that speaks only in envelopes reads
// neither the operations nor the replies.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/temp_dir_testing.h"
#include "core/ipc/dispatcher.h"
#include "core/ipc/event_sink.h"

namespace vc::dispatcher_testing {

// The request given as JSON text, decoded (request.h); throws on a refusal.
IpcRequest request_of(std::string_view text);

// The envelope of the request given as JSON text.
std::string envelope(Dispatcher& dispatcher, std::string_view text, EventSink& sink);
std::string envelope(Dispatcher& dispatcher, std::string_view text);

// A fresh project file installed as the session, without an edit model.
void install_new_project(Dispatcher& dispatcher, const std::filesystem::path& path);

}  // namespace vc::dispatcher_testing
