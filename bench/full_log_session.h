// A project file in a fresh folder whose session holds an edit and a full undo
// log (kUndoLogCap corrections), so that every stored step folds the oldest
// row into the snapshot, as in a long session; and a sink that drops events.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/edit/edit_state.h"
#include "core/edit/transcript.h"
#include "core/ipc/dispatcher.h"
#include "core/ipc/event_sink.h"
#include "core/ipc/request.h"

namespace vc {

class DiscardingSink final : public EventSink {
 public:
  void emit(EngineEvent event) override { benchmark::DoNotOptimize(event); }
  void send_frame(std::vector<uint8_t> bytes) override { benchmark::DoNotOptimize(bytes); }
};

class FullLogSession {
 public:
  FullLogSession(SourceTranscript transcript, EditState state);
  FullLogSession(const FullLogSession&) = delete;
  FullLogSession& operator=(const FullLogSession&) = delete;
  ~FullLogSession();

  Dispatcher dispatcher;
  DiscardingSink sink;

 private:
  std::filesystem::path dir_;
};

// A request line decoded, as the shell hands it to the dispatcher.
IpcRequest decoded(std::string_view text);

// The shell's road for one request line: parse, decode, dispatch, envelope.
std::string through_road(Dispatcher& dispatcher, std::string_view text, EventSink& sink);

}  // namespace vc
