// The preview pump worker as the shell reaches it: the sending end of its job
// channel and the generation counter it shares with whoever asks it to prime
// a fresh standby frame. Bumping the generation and sending a Nudge makes the
// worker start again from the current state.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <variant>

#include "core/base/channel.h"

namespace vc {

// Prime the standby frame of the current generation.
struct Nudge {};

using PumpJob = std::variant<Nudge>;

struct PumpWorkerState {
  Sender<PumpJob> jobs;
  std::shared_ptr<std::atomic<uint64_t>> generation = std::make_shared<std::atomic<uint64_t>>(0);
};

// Bumps the generation and sends a Nudge; a worker that has gone drops it.
inline void nudge_pump(PumpWorkerState& pump) {
  pump.generation->fetch_add(1);
  (void)pump.jobs.send(Nudge{});
}

}  // namespace vc
