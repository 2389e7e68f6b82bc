// Where a request's events and preview frames go: the shell hands one sink to
// dispatch with every request, and handlers that produce events or frames send
// them through it, in order, while the dispatcher mutex is held.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ipc/event.h"

namespace vc {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // One engine event for the front-end ("core://event").
  virtual void emit(EngineEvent event) = 0;
  // The bytes of one preview frame message, for the frame channel.
  virtual void send_frame(std::vector<uint8_t> bytes) = 0;
};

// Keeps what it is sent, for tests and for callers that pass nothing on.
class RecordingEventSink final : public EventSink {
 public:
  void emit(EngineEvent event) override { events.push_back(std::move(event)); }
  void send_frame(std::vector<uint8_t> bytes) override { frames.push_back(std::move(bytes)); }

  std::vector<EngineEvent> events;
  std::vector<std::vector<uint8_t>> frames;
};

}  // namespace vc
