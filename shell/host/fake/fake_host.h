// The host without GTK, for headless tests: invokes are awaited futures,
// events are recorded, windows are records, and main-thread work waits in a
// queue that the test drains.
#pragma once

#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "shell/host/app.h"
#include "shell/host/assets.h"
#include "shell/host/commands.h"

namespace vc::host {

struct RecordedEvent {
  std::string event;
  std::string payload_json;
  bool operator==(const RecordedEvent&) const = default;
};

struct WindowRecord {
  WindowDefinition definition;
  bool visible = false;
  bool focused = false;
  bool operator==(const WindowRecord&) const = default;
};

class FakeHost final : public HostBackend {
 public:
  std::expected<void, std::string> post_to_main(std::function<void()> work) override;
  void emit(std::string_view event, std::string payload_json) override;
  std::expected<void, std::string> create_window(const WindowDefinition& definition) override;
  bool has_window(std::string_view label) override;
  std::expected<void, std::string> window_action(std::string_view label,
                                                 WindowAction action) override;

  // The page's side: the command runs on the main thread, as in the real host.
  std::future<InvokeOutcome> invoke(const CommandTable& commands, std::string name,
                                    std::string args_json);
  // Drains the main-thread queue until the invoke has its answer.
  InvokeOutcome await(std::future<InvokeOutcome>& outcome);
  // Runs the queued main-thread work, and what it queues; the number run.
  size_t drain_main();
  // After the main loop has ended, posts fail.
  void stop_main();

  std::vector<RecordedEvent> events();
  std::map<std::string, WindowRecord, std::less<>> windows();

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> main_queue_;
  bool main_stopped_ = false;
  std::vector<RecordedEvent> events_;
  std::map<std::string, WindowRecord, std::less<>> windows_;
};

}  // namespace vc::host
