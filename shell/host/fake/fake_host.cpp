#include "shell/host/fake/fake_host.h"

#include <fmt/format.h>

#include <chrono>
#include <thread>

namespace vc::host {

std::expected<void, std::string> FakeHost::post_to_main(std::function<void()> work) {
  const std::lock_guard guard(mutex_);
  if (main_stopped_) return std::unexpected(std::string("the main loop has ended"));
  main_queue_.push_back(std::move(work));
  return {};
}

void FakeHost::emit(std::string_view event, std::string payload_json) {
  const std::lock_guard guard(mutex_);
  events_.push_back({std::string(event), std::move(payload_json)});
}

std::expected<void, std::string> FakeHost::create_window(const WindowDefinition& definition) {
  const std::lock_guard guard(mutex_);
  if (!windows_.emplace(definition.label, WindowRecord{definition, definition.visible, false})
           .second) {
    return std::unexpected(fmt::format("a window labelled {} exists already", definition.label));
  }
  return {};
}

bool FakeHost::has_window(std::string_view label) {
  const std::lock_guard guard(mutex_);
  return windows_.contains(label);
}

std::expected<void, std::string> FakeHost::window_action(std::string_view label,
                                                         WindowAction action) {
  const std::lock_guard guard(mutex_);
  const auto found = windows_.find(label);
  if (found == windows_.end()) return std::unexpected(fmt::format("no window labelled {}", label));
  switch (action) {
    case WindowAction::Show:
      found->second.visible = true;
      break;
    case WindowAction::Focus:
      found->second.focused = true;
      break;
    case WindowAction::Close:
    case WindowAction::Destroy:
      windows_.erase(found);
      break;
  }
  return {};
}

std::future<InvokeOutcome> FakeHost::invoke(const CommandTable& commands, std::string name,
                                            std::string args_json) {
  auto promise = std::make_shared<std::promise<InvokeOutcome>>();
  std::future<InvokeOutcome> future = promise->get_future();
  // The answer, from whatever thread gives it, reaches the page on the main thread.
  Resolver resolver(name, [this, promise](InvokeOutcome outcome) {
    auto deliver = [promise, outcome = std::move(outcome)]() mutable {
      promise->set_value(std::move(outcome));
    };
    if (!post_to_main(deliver)) deliver();
  });
  auto posted = post_to_main([&commands, name = std::move(name), args = std::move(args_json),
                              resolver = std::move(resolver)]() mutable {
    commands.dispatch(name, args, std::move(resolver));
  });
  if (!posted) promise->set_value(std::unexpected(posted.error()));
  return future;
}

InvokeOutcome FakeHost::await(std::future<InvokeOutcome>& outcome) {
  while (outcome.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    if (drain_main() == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return outcome.get();
}

size_t FakeHost::drain_main() {
  size_t ran = 0;
  while (true) {
    std::function<void()> work;
    {
      const std::lock_guard guard(mutex_);
      if (main_queue_.empty()) return ran;
      work = std::move(main_queue_.front());
      main_queue_.pop_front();
    }
    work();
    ++ran;
  }
}

void FakeHost::stop_main() {
  const std::lock_guard guard(mutex_);
  main_stopped_ = true;
  main_queue_.clear();
}

std::vector<RecordedEvent> FakeHost::events() {
  const std::lock_guard guard(mutex_);
  return events_;
}

std::map<std::string, WindowRecord, std::less<>> FakeHost::windows() {
  const std::lock_guard guard(mutex_);
  return windows_;
}

}  // namespace vc::host
