// The shell over the fake host, with the ipc command invoked as the page
// would and the "core://event" payloads it emitted.
#pragma once

#include <fmt/format.h>

#include <chrono>
#include <future>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shell/commands/commands_testing.h"

namespace vc::road {

struct RoadFixture : commands::ShellFixture {
  host::InvokeAnswer request(std::string_view request_json) {
    return invoke("ipc", fmt::format(R"({{"request":{}}})", request_json));
  }
  // The envelope, or "rejected: " and the invoke's rejection.
  static std::string text(host::InvokeAnswer answer) {
    auto& outcome = std::get<host::InvokeOutcome>(answer);
    return outcome ? *outcome : "rejected: " + outcome.error();
  }
  std::string send(std::string_view request_json) { return text(request(request_json)); }
  // Invoked, not awaited.
  std::future<host::InvokeAnswer> start(std::string_view request_json) {
    return host->invoke_answer(shell.commands, "ipc",
                               fmt::format(R"({{"request":{}}})", request_json));
  }
  // Whether the future is ready within the cap, the main-thread queue drained.
  template <class T>
  bool ready_within(std::future<T>& future, std::chrono::seconds cap) {
    using namespace std::chrono_literals;
    const auto until = std::chrono::steady_clock::now() + cap;
    while (future.wait_for(0s) != std::future_status::ready) {
      if (std::chrono::steady_clock::now() > until) return false;
      if (host->drain_main() == 0) future.wait_for(1ms);
    }
    return true;
  }
  std::vector<std::string> engine_events() {
    std::vector<std::string> payloads;
    for (const host::RecordedEvent& event : host->events()) {
      if (event.event == "core://event") payloads.push_back(event.payload_json);
    }
    return payloads;
  }
};

inline constexpr std::string_view kNoProject =
    R"({"id":1,"status":"err","error":{"code":"no_project_open","message":"no project is open"}})";

}  // namespace vc::road
