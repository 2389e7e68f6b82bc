/*
 * Sends requests as JSON text through a fixture's road and checks what surrounds the operation
 * itself: the pump nudge, the refusal of a request that does not decode, and the reply when an
 * exception ends the dispatch. Each test, and each row of a table, builds its own fixture, so a
 * registered pump or a poisoned dispatcher mutex is not carried into the next one.
 */
#include "shell/road/ipc_road.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/playback/pump_worker.h"
#include "shell/app/shared_states.h"
#include "shell/observe/inflight.h"
#include "shell/road/road_testing.h"

namespace vc::road {
namespace {

using commands::rejected;
using commands::resolved;

TEST(IpcRoad, NudgesThePumpAfterEveryOperationButThePlaybackClock) {
  const struct {
    std::vector<std::string_view> ops;
    uint64_t nudges;
  } cases[] = {
      {{"getUndoState"}, 1},  // an error reply nudges too
      {{"getPlaybackClock", "getPlaybackClock"}, 0},
      {{"getPlaybackClock", "getUndoState", "getPlaybackClock"}, 1},
  };
  for (const auto& c : cases) {
    RoadFixture f;
    auto jobs = make_channel<PumpJob>(std::nullopt);
    auto pump = std::make_shared<PumpWorkerState>(PumpWorkerState{std::move(jobs.sender)});
    f.app.manage(pump);
    for (std::string_view op : c.ops) {
      (void)f.request(fmt::format(R"({{"id":1,"op":"{}"}})", op));
    }
    // The nudge goes out before the request resolves, so a zero wait is enough to drain every job
    // sent.
    uint64_t sent = 0;
    while (jobs.receiver.recv_for(std::chrono::seconds(0)).status == RecvStatus::Received) ++sent;
    EXPECT_EQ(sent, c.nudges) << c.ops.size();
    // One generation step goes with each job: the third row sends three requests, and both counts
    // end at 1.
    EXPECT_EQ(pump->generation->load(), c.nudges);
  }
}

TEST(IpcRoad, RunsWithoutThePumpBeforeItIsRegistered) {
  RoadFixture f;
  EXPECT_EQ(f.request(R"({"id":1,"op":"getUndoState"})"), resolved(std::string(kNoProject)));
}

TEST(IpcRoad, ARequestThatDoesNotDecodeRejectsTheInvokeAndLeavesNothingInFlight) {
  RoadFixture f;
  // The valid indices are 0 to 130, so 131 is the first one past the end.
  EXPECT_EQ(f.request(R"({"id":1,"op":131})"),
            rejected("invalid args `request` for command `ipc`: invalid value: integer `131`, "
                     "expected variant index 0 <= i < 131"));
  EXPECT_TRUE(observe::inflight_registry().records().lock()->empty());
  auto bytes = f.host->invoke_bytes(f.shell.commands, "ipc");
  EXPECT_EQ(f.host->await(bytes), rejected(host::bytes_payload_refusal("ipc", "request")));
}

TEST(IpcRoad, AnExceptionOnTheRoadAnswersTheStorageEnvelope) {
  RoadFixture f;
  try {
    // The exception unwinds through this guard while it holds the mutex, which is what poisons it
    // for the request below.
    auto held = shell::dispatcher_mutex(f.app).lock();
    throw std::runtime_error("a request failed while holding the dispatcher");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(f.request(R"({"id":4,"op":"getUndoState"})"),
            resolved(R"({"id":4,"status":"err","error":{"code":"storage","message":"ipc dispatch )"
                     R"(task failed: dispatcher mutex poisoned"}})"));
  EXPECT_TRUE(observe::inflight_registry().records().lock()->empty());
}

}  // namespace
}  // namespace vc::road
