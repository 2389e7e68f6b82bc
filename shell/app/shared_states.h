// The states every command and callback of the shell reaches through the
// application handle, registered once, in this order, before the host is
// built:
//   PoisonMutex<Dispatcher>   the engine, no project open
//   FrameChannelState         the page's frame channel, none yet
//   FrameFlowState            frame counters, from the registration's instant
//   ScanRegistry              the running scans' cancel flags, none
//   ScrubSupersede            the highest scrub seek sequence seen, 0
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/base/poison_mutex.h"
#include "core/ipc/dispatcher.h"
#include "core/ipc/request_values.h"
#include "core/playback/frame_flow.h"
#include "shell/host/app.h"
#include "shell/host/channel.h"
#include "shell/host/pools.h"

namespace vc::shell {

using DispatcherMutex = PoisonMutex<Dispatcher>;

inline constexpr std::string_view kFrameChannelPoisoned =
    "poisoned lock: another task failed inside";

struct FrameChannelState {
  PoisonMutex<std::optional<std::shared_ptr<host::ChannelHandle>>> channel{
      std::string(kFrameChannelPoisoned)};
};

inline constexpr std::string_view kScanRegistryPoisoned = "scan registry mutex poisoned";

// The cancel flag of the last scan registered of each kind, and beside them
// the running transcription's (not a scan kind of the wire).
struct ScanRegistry {
  PoisonMutex<std::map<ScanKind, std::shared_ptr<std::atomic<bool>>>> running{
      std::string(kScanRegistryPoisoned)};
  PoisonMutex<std::shared_ptr<std::atomic<bool>>> transcription{std::string(kScanRegistryPoisoned)};
};

struct ScrubSupersede {
  std::atomic<uint64_t> highest = 0;
};

// The application's blocking pool, for work a request starts and does not
// wait for; the pools end before the states do.
struct BlockingJobs {
  host::WorkerPool* pool = nullptr;
};

// Queues the job on the blocking pool.
void spawn_blocking(const host::AppHandle& app, host::Job job);

void register_shared_states(host::AppHandle& app);

// A state registered before the application was built; a missing one is a
// fault of the program, thrown as an internal error.
template <class T>
T& shared_state(const host::AppHandle& app) {
  std::shared_ptr<T> state = app.state<T>();
  if (!state) throw InternalError("a shared state of the shell is not registered");
  return *state;  // the registry keeps it for the application's life
}

// The dispatcher's mutex; registered before the application is built, so
// always there after.
DispatcherMutex& dispatcher_mutex(const host::AppHandle& app);

}  // namespace vc::shell
