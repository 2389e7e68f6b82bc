/*
 * Plays a host in memory, without real windows: it records events, windows, menus and placements,
 * and runs queued work only when drain_main is called. Work enters the queue through post_to_main
 * or through window and menu actions that have a listener to call; wait_for_main_work and
 * drain_main then stand in for the main loop until stop_main. An invoke normally goes through that
 * queue twice, once to run the command and once to deliver its answer. Code that already holds
 * mutex_ queues with queue_on_main, and queued work runs with mutex_ released.
 */
#include "shell/host/fake/fake_host.h"

#include <fmt/format.h>

namespace vc::host {

// Success means queued, not run: the work waits for the next drain_main.
std::expected<void, std::string> FakeHost::post_to_main(std::function<void()> work) {
  const std::lock_guard guard(mutex_);
  if (main_stopped_) return std::unexpected(std::string("the main loop has ended"));
  queue_on_main(std::move(work));
  return {};
}

std::expected<void, std::string> FakeHost::emit(std::string_view event, std::string payload_json) {
  const std::lock_guard guard(mutex_);
  // A failing emit is neither recorded nor shown to the listener.
  if (emit_failure_) return std::unexpected(*emit_failure_);
  events_.push_back({std::string(event), std::move(payload_json)});
  // The listener runs with mutex_ held, so other threads' calls into the host wait for it. The
  // event it gets is a reference into events_, which a later emit may move.
  if (emit_listener_) emit_listener_(events_.back());
  return {};
}

void FakeHost::on_emit(std::function<void(const RecordedEvent&)> listener) {
  const std::lock_guard guard(mutex_);
  emit_listener_ = std::move(listener);
}

// The function is held by shared pointer so that run_invoke can take it under the lock and call it
// outside. Replacing the listener during such a call leaves the running one alive.
void FakeHost::on_answer(std::function<void(const InvokeAnswer&)> listener) {
  const std::lock_guard guard(mutex_);
  answer_listener_ =
      std::make_shared<const std::function<void(const InvokeAnswer&)>>(std::move(listener));
}

// The error is given to each emit until this is called again; none lets emits succeed.
void FakeHost::fail_emits(std::optional<std::string> error) {
  const std::lock_guard guard(mutex_);
  emit_failure_ = std::move(error);
}

std::expected<void, std::string> FakeHost::create_window(const WindowDefinition& definition) {
  const std::lock_guard guard(mutex_);
  if (windows_.contains(definition.label)) {
    return std::unexpected(fmt::format("a window labelled {} exists already", definition.label));
  }
  // The window starts as visible as its definition says, and without focus.
  windows_.emplace(definition.label, WindowRecord{definition, definition.visible, false});
  if (keeper_) {
    // A placement the keeper has for this label becomes the window's own; without one the window
    // has no placement until place_window gives it one.
    if (auto placement = keeper_->placement_for(definition.label)) {
      placements_.insert_or_assign(definition.label, *placement);
    }
  }
  return {};
}

bool FakeHost::has_window(std::string_view label) {
  const std::lock_guard guard(mutex_);
  return windows_.contains(label);
}

// Close asks first when the window has a listener: it only queues a CloseRequested event, and the
// window stays until the CloseRequest's callback destroys it. Without a listener, Close falls
// through to Destroy, which asks nobody.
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
      if (const auto listener = listeners_.find(label); listener != listeners_.end()) {
        // The label and listener are copied because this runs later, when the caller's view may be
        // gone and the listener replaced. It is queued directly, as post_to_main would lock mutex_
        // a second time.
        queue_on_main([this, label = std::string(label), listen = listener->second] {
          listen({WindowEventKind::CloseRequested, {}, CloseRequest([this, label] {
                    (void)window_action(label, WindowAction::Destroy);
                  })});
        });
        break;
      }
      [[fallthrough]];
    case WindowAction::Destroy:
      close_window(found);
      break;
  }
  return {};
}

// The caller holds mutex_, and its iterator is no longer valid afterwards. The window itself is
// erased last, because its key is still needed to erase the listener and the menu.
void FakeHost::close_window(std::map<std::string, WindowRecord, std::less<>>::iterator window) {
  if (const auto placed = placements_.find(window->first); placed != placements_.end()) {
    // The keeper learns the final placement before it is erased; a window that has none is not
    // reported.
    if (keeper_) keeper_->window_closed(placed->first, placed->second);
    placements_.erase(placed);
  }
  listeners_.erase(window->first);
  menus_.erase(window->first);
  windows_.erase(window);
}

// Only create_window asks the keeper for a placement, so windows that exist already keep theirs.
// Closing any window with a placement reports to the keeper set at that time.
void FakeHost::keep_window_placements(std::shared_ptr<WindowPlacementKeeper> keeper) {
  const std::lock_guard guard(mutex_);
  keeper_ = std::move(keeper);
}

// Closes the windows in label order and without a CloseRequested event, so a listener cannot hold
// up the exit. Each round starts from begin again, since close_window erases the entry.
void FakeHost::request_exit() {
  const std::lock_guard guard(mutex_);
  exit_requested_ = true;
  while (!windows_.empty()) close_window(windows_.begin());
}

// The code is stored in a block of its own, so that mutex_ is free again when request_exit locks
// it.
std::expected<void, std::string> FakeHost::exit(int code) {
  {
    const std::lock_guard guard(mutex_);
    if (main_stopped_) return std::unexpected(std::string("the main loop has ended"));
    exit_code_ = code;
  }
  request_exit();
  return {};
}

std::optional<int> FakeHost::exit_code() {
  const std::lock_guard guard(mutex_);
  return exit_code_;
}

// An unknown label is ignored, so that no placement exists without a window.
void FakeHost::place_window(std::string_view label, const WindowPlacement& placement) {
  const std::lock_guard guard(mutex_);
  if (windows_.contains(label)) placements_.insert_or_assign(std::string(label), placement);
}

std::optional<WindowPlacement> FakeHost::placement(std::string_view label) {
  const std::lock_guard guard(mutex_);
  const auto found = placements_.find(label);
  if (found == placements_.end()) return std::nullopt;
  return found->second;
}

bool FakeHost::exit_requested() {
  const std::lock_guard guard(mutex_);
  return exit_requested_;
}

std::expected<void, std::string> FakeHost::set_window_listener(std::string_view label,
                                                               WindowListener listener) {
  const std::lock_guard guard(mutex_);
  if (!windows_.contains(label))
    return std::unexpected(fmt::format("no window labelled {}", label));
  // An empty listener removes the entry instead of storing it. This matters to window_action,
  // which takes an entry to mean that Close must ask first.
  if (listener) {
    listeners_.insert_or_assign(std::string(label), std::move(listener));
  } else {
    listeners_.erase(std::string(label));
  }
  return {};
}

void FakeHost::window_event(std::string_view label, WindowEvent event) {
  const std::lock_guard guard(mutex_);
  const auto listener = listeners_.find(label);
  if (listener == listeners_.end()) return;
  // Takes a copy of the listener, so an event already queued still goes to it after
  // set_window_listener replaces or removes it.
  queue_on_main([listen = listener->second, event = std::move(event)] { listen(event); });
}

std::expected<void, std::string> FakeHost::set_menu(std::string_view label, MenuModel model) {
  const std::lock_guard guard(mutex_);
  if (!windows_.contains(label))
    return std::unexpected(fmt::format("no window labelled {}", label));
  if (refuse_install_) return std::unexpected("the host refused the menu");
  // Counts accepted installs only: a missing window or a refusal returns before this, and
  // update_menu_item does not count.
  ++menu_installs_;
  // A standard item without a label shows the host's own, as a real menu bar does.
  for_each_menu_item(model, [](MenuItem& item) {
    if (item.kind == MenuItem::Kind::Standard && item.label.empty()) {
      item.label = standard_item_text(item.standard);
    }
  });
  menus_.insert_or_assign(std::string(label), std::move(model));
  return {};
}

std::expected<void, std::string> FakeHost::update_menu_item(std::string_view label, std::string id,
                                                            MenuItemUpdate update) {
  const std::lock_guard guard(mutex_);
  const auto menu = menus_.find(label);
  if (menu == menus_.end()) return std::unexpected(fmt::format("window {} has no menu", label));
  // Changes the stored model in place, so menu shows the update at once.
  if (!update_menu_model(menu->second, id, update)) {
    return std::unexpected(fmt::format("no menu item {}", id));
  }
  return {};
}

std::optional<MenuModel> FakeHost::menu(std::string_view label) {
  const std::lock_guard guard(mutex_);
  const auto menu = menus_.find(label);
  if (menu == menus_.end()) return std::nullopt;
  return menu->second;
}

// Acts as a click on the item. The checks run from the outside in, so the error names the first
// thing that fails: no menu, no such item, then a disabled one.
std::expected<void, std::string> FakeHost::activate_menu_item(std::string_view label,
                                                              std::string_view id) {
  const std::lock_guard guard(mutex_);
  const auto menu = menus_.find(label);
  if (menu == menus_.end()) return std::unexpected(fmt::format("window {} has no menu", label));
  MenuItem* item = find_menu_item(menu->second, id);
  if (item == nullptr) return std::unexpected(fmt::format("no menu item {}", id));
  if (!item->enabled) return std::unexpected(fmt::format("menu item {} is disabled", id));
  // A standard item acts by itself and forwards nothing.
  if (item->kind == MenuItem::Kind::Standard || !menu_handler_) return {};
  // Flipped before the handler is queued, so a handler that reads the menu sees the new state.
  if (item->kind == MenuItem::Kind::Check) item->checked = !item->checked;
  queue_on_main([handler = menu_handler_, id = std::string(id)] { handler(id); });
  return {};
}

// Activations already queued carry a copy of the earlier handler.
void FakeHost::set_menu_handler(MenuHandler handler) {
  const std::lock_guard guard(mutex_);
  menu_handler_ = std::move(handler);
}

std::expected<void, std::string> FakeHost::check_menu_entry(const MenuItem& entry) {
  const std::lock_guard guard(mutex_);
  // An empty refused_entry_ means that nothing is refused; without this test an entry with an
  // empty id would match it.
  if (!refused_entry_.empty() && entry.id == refused_entry_) {
    return std::unexpected(fmt::format("the host refused menu entry {}", entry.id));
  }
  return {};
}

// One id is refused at a time: a new one replaces the last, and an empty one lifts the refusal.
void FakeHost::refuse_menu_entry(std::string id) {
  const std::lock_guard guard(mutex_);
  refused_entry_ = std::move(id);
}

// Affects later set_menu calls; a menu already installed stays.
void FakeHost::refuse_menu_install(bool install) {
  const std::lock_guard guard(mutex_);
  refuse_install_ = install;
}

size_t FakeHost::menu_installs() {
  const std::lock_guard guard(mutex_);
  return menu_installs_;
}

// Posts the command to the main queue with a Resolver whose answer travels back the same way. The
// answer listener sees the answer first, on the thread that gave it, and then answered gets it on
// the main thread.
void FakeHost::run_invoke(std::string name, std::function<void(Resolver)> dispatch,
                          std::string window, std::function<void(InvokeAnswer)> answered) {
  // The answer, from whatever thread gives it, reaches the page on the main thread.
  Resolver resolver(
      name,
      [this, answered](InvokeAnswer answer) {
        std::shared_ptr<const std::function<void(const InvokeAnswer&)>> listener;
        {
          const std::lock_guard guard(mutex_);
          // Only the pointer is copied under the lock; the listener itself runs outside it and may
          // call the host.
          listener = answer_listener_;
        }
        if (listener && *listener) (*listener)(answer);
        auto deliver = [answered, answer = std::move(answer)]() mutable {
          answered(std::move(answer));
        };
        // Posts a copy, so deliver still holds its answer when the main loop has ended and then
        // runs at once on this thread.
        if (!post_to_main(deliver)) deliver();
      },
      std::move(window));
  auto posted =
      post_to_main([dispatch = std::move(dispatch), resolver = std::move(resolver)]() mutable {
        dispatch(std::move(resolver));
      });
  if (!posted) answered(InvokeOutcome(std::unexpected(posted.error())));
}

namespace {

template <class T>
std::pair<std::future<T>, std::function<void(InvokeAnswer)>> answer_promise(
    T (*convert)(InvokeAnswer)) {
  // Shared because std::function needs a callable it can copy, and a promise can only be moved.
  auto promise = std::make_shared<std::promise<T>>();
  return {promise->get_future(), [promise, convert](InvokeAnswer answer) {
            promise->set_value(convert(std::move(answer)));
          }};
}

// The conversion that changes nothing, for callers that must see which kind of answer was given.
InvokeAnswer as_answer(InvokeAnswer answer) {
  return answer;
}

}  // namespace

// The page key is copied now, so channels named in the arguments belong to the page that invoked
// even if navigate comes before the drain. The table is captured by reference and must outlive the
// queued work.
std::future<InvokeAnswer> FakeHost::invoke_answer(const CommandTable& commands, std::string name,
                                                  std::string args_json, std::string window) {
  auto [future, answered] = answer_promise(&as_answer);
  run_invoke(
      name,
      [&commands, name, args = std::move(args_json), page = page_](Resolver resolver) {
        commands.dispatch(name, args, std::move(resolver), page);
      },
      std::move(window), std::move(answered));
  // The move is needed: future names a part of a pair, which a return does not move by itself, and
  // a future cannot be copied.
  return std::move(future);
}

std::future<InvokeAnswer> FakeHost::invoke_bytes(const CommandTable& commands, std::string name,
                                                 std::string window) {
  auto [future, answered] = answer_promise(&as_answer);
  run_invoke(
      name,
      [&commands, name](Resolver resolver) { commands.dispatch_bytes(name, std::move(resolver)); },
      std::move(window), std::move(answered));
  return std::move(future);
}

// Like invoke_answer, but flattened by outcome_of and without a window label.
std::future<InvokeOutcome> FakeHost::invoke(const CommandTable& commands, std::string name,
                                            std::string args_json) {
  auto [future, answered] = answer_promise(&outcome_of);
  run_invoke(
      name,
      [&commands, name, args = std::move(args_json), page = page_](Resolver resolver) {
        commands.dispatch(name, args, std::move(resolver), page);
      },
      {}, std::move(answered));
  return std::move(future);
}

// None means either that the channel has closed or that it belongs to another page; the caller
// cannot tell which.
std::optional<std::vector<uint8_t>> FakeHost::receive(const std::string& channel_id) {
  auto promise = std::make_shared<std::promise<std::optional<std::vector<uint8_t>>>>();
  auto next = promise->get_future();
  const bool ours = ChannelRegistry::instance().receive(
      channel_id, page_, [promise](std::optional<std::vector<uint8_t>> message) {
        promise->set_value(std::move(message));
      });
  if (!ours) return std::nullopt;
  return await(next);
}

void FakeHost::navigate() {
  PageKey gone = 0;
  {
    const std::lock_guard guard(mutex_);
    // The new key is in place before the old page's channels close. The closing happens outside
    // the lock, as it may run receivers.
    gone = std::exchange(page_, next_page_key());
  }
  ChannelRegistry::instance().close_page(gone);
}

// The caller holds mutex_. The notice wakes wait_for_main_work.
void FakeHost::queue_on_main(std::function<void()> work) {
  main_queue_.push_back(std::move(work));
  main_queued_.notify_all();
}

// Returns when work is queued or the limit has passed, without saying which; drain_main then
// returns 0 if there was none.
void FakeHost::wait_for_main_work(std::chrono::microseconds limit) {
  std::unique_lock lock(mutex_);
  main_queued_.wait_for(lock, limit, [this] { return !main_queue_.empty(); });
}

// The calling thread acts as the main thread. Work queued by other work runs in the same call and
// is counted: an invoke whose handler answers at once gives 2, the command and the delivery.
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
    // Runs without the lock, as work may call back into the host, for instance to destroy a window
    // or post an answer.
    work();
    ++ran;
  }
}

void FakeHost::stop_main() {
  // Flag and queue change under one lock, so post_to_main cannot add work between the two steps.
  const std::lock_guard guard(mutex_);
  main_stopped_ = true;
  main_queue_.clear();
}

// Returns a copy, which stays valid while other threads go on emitting.
std::vector<RecordedEvent> FakeHost::events() {
  const std::lock_guard guard(mutex_);
  return events_;
}

std::map<std::string, WindowRecord, std::less<>> FakeHost::windows() {
  const std::lock_guard guard(mutex_);
  return windows_;
}

}  // namespace vc::host
