// The host without GTK, for headless tests: invokes are awaited futures,
// events are recorded, windows are records, and main-thread work waits in a
// queue that the test drains. One page holds the channels; navigate() stands
// for its going away.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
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
  std::expected<void, std::string> emit(std::string_view event, std::string payload_json) override;
  std::expected<void, std::string> create_window(const WindowDefinition& definition) override;
  bool has_window(std::string_view label) override;
  std::expected<void, std::string> window_action(std::string_view label,
                                                 WindowAction action) override;
  std::expected<void, std::string> set_window_listener(std::string_view label,
                                                       WindowListener listener) override;
  std::expected<void, std::string> set_menu(std::string_view label, MenuModel model) override;
  std::expected<void, std::string> update_menu_item(std::string_view label, std::string id,
                                                    MenuItemUpdate update) override;
  std::optional<MenuModel> menu(std::string_view label) override;
  std::expected<void, std::string> activate_menu_item(std::string_view label,
                                                      std::string_view id) override;
  void set_menu_handler(MenuHandler handler) override;
  std::expected<void, std::string> check_menu_entry(const MenuItem& entry) override;
  void keep_window_placements(std::shared_ptr<WindowPlacementKeeper> keeper) override;
  void request_exit() override;
  std::expected<void, std::string> exit(int code) override;

  // The page's side: the command runs on the main thread, as in the real host,
  // for the window labelled `window`.
  std::future<InvokeAnswer> invoke_answer(const CommandTable& commands, std::string name,
                                          std::string args_json, std::string window = {});
  // An invoke whose arguments are raw bytes.
  std::future<InvokeAnswer> invoke_bytes(const CommandTable& commands, std::string name,
                                         std::string window = {});
  std::future<InvokeOutcome> invoke(const CommandTable& commands, std::string name,
                                    std::string args_json);
  // Drains the main-thread queue until the future has its value.
  template <class T>
  T await(std::future<T>& outcome) {
    while (outcome.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      if (drain_main() == 0) wait_for_main_work(std::chrono::microseconds(100));
    }
    return outcome.get();
  }
  // Runs the queued main-thread work, and what it queues; the number run.
  size_t drain_main();
  // Until main-thread work is queued, for at most `limit`: an answer comes
  // through the queue, and a future given off it is seen within the limit.
  void wait_for_main_work(std::chrono::microseconds limit);
  // After the main loop has ended, posts fail.
  void stop_main();

  // The page's channel `id`: its next message, or none once it has closed.
  std::optional<std::vector<uint8_t>> receive(const std::string& channel_id);
  // The page goes away: its channels close.
  void navigate();
  // A window event as the window system would give it, on the main thread.
  void window_event(std::string_view label, WindowEvent event);

  std::vector<RecordedEvent> events();
  // Hears each event as it is recorded, in order, with the host's lock held:
  // it must not call the host.
  void on_emit(std::function<void(const RecordedEvent&)> listener);
  // Hears each invoke's answer as its command gives it, on the giving thread,
  // before it travels to the page: what the command sends after its answer is
  // heard after it.
  void on_answer(std::function<void(const InvokeAnswer&)> listener);
  // From now on every emit fails with `error`, and records nothing; none
  // lets them through again.
  void fail_emits(std::optional<std::string> error);
  std::map<std::string, WindowRecord, std::less<>> windows();
  // What a user's move, resize or maximise would do to the window.
  void place_window(std::string_view label, const WindowPlacement& placement);
  // As restored when the window was built, or as placed since.
  std::optional<WindowPlacement> placement(std::string_view label);
  bool exit_requested();
  // The code exit() was given, if it was.
  std::optional<int> exit_code();
  // The entry of `id` is refused from now on, as is every install when
  // `install` is set; the menus set so far, counted.
  void refuse_menu_entry(std::string id);
  void refuse_menu_install(bool install);
  size_t menu_installs();

 private:
  // Tells the keeper, then forgets the window; the mutex is held.
  void close_window(std::map<std::string, WindowRecord, std::less<>>::iterator window);
  void run_invoke(std::string name, std::function<void(Resolver)> dispatch, std::string window,
                  std::function<void(InvokeAnswer)> answered);
  // Queues main-thread work; the mutex is held.
  void queue_on_main(std::function<void()> work);
  std::mutex mutex_;
  std::condition_variable main_queued_;
  std::deque<std::function<void()>> main_queue_;
  bool main_stopped_ = false;
  std::vector<RecordedEvent> events_;
  std::function<void(const RecordedEvent&)> emit_listener_;
  std::shared_ptr<const std::function<void(const InvokeAnswer&)>> answer_listener_;
  std::optional<std::string> emit_failure_;
  std::map<std::string, WindowRecord, std::less<>> windows_;
  std::map<std::string, WindowListener, std::less<>> listeners_;
  std::map<std::string, MenuModel, std::less<>> menus_;
  MenuHandler menu_handler_;
  std::string refused_entry_;
  bool refuse_install_ = false;
  size_t menu_installs_ = 0;
  std::shared_ptr<WindowPlacementKeeper> keeper_;
  std::map<std::string, WindowPlacement, std::less<>> placements_;
  bool exit_requested_ = false;
  std::optional<int> exit_code_;
  PageKey page_ = next_page_key();
};

}  // namespace vc::host
