// Closing the main window while the editor shows does not end the program:
// the close is held, the front-end is asked through "window://close-requested"
// (payload: the request's sequence number) and answers with
// ack_close_to_launcher, returning to the launcher in the same window or
// letting it go. Without an answer within kCloseAckTimeout the shell files a
// hang report and closes the window itself. While the launcher shows, a close
// goes through at once.
//
// Per request: idle -> pending(seq) -> answered | timed out | cancelled (a
// second close while pending, which goes through) | failed (the emit or the
// timer; the window closes). Only the first of these acts on a seq; the
// others find pending cleared or holding another number, and do nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/host/app.h"

namespace vc::window {

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kCloseRequestedEvent = "window://close-requested";
inline constexpr std::chrono::seconds kCloseAckTimeout{3};

// One per process, behind one mutex that is taken even when poisoned: it holds
// only plain values, and never across an emit, a sleep, a report or a close.
struct CloseRequestState {
  bool editor_showing = false;
  std::optional<uint64_t> pending;  // the request waiting for its answer
  uint64_t counter = 0;             // the last number handed out; the first request gets 1
  bool operator==(const CloseRequestState&) const = default;
};

// A copy of the process's state.
CloseRequestState close_request_state();

// Starts the time-out of request `seq`: by default the thread
// "close-to-launcher-timeout" running run_close_ack_timer. Tools and tests
// give their own and fire it with close_ack_timed_out.
using StartCloseAckTimer =
    std::function<std::expected<void, std::string>(const host::AppHandle& app, uint64_t seq)>;
std::expected<void, std::string> start_close_ack_thread(const host::AppHandle& app, uint64_t seq);

// For every close request of the main window, on the main thread: lets it
// through, or holds it and starts the handshake.
void request_close_to_launcher(const host::AppHandle& app, const host::CloseRequest& request,
                               const StartCloseAckTimer& start_timer = start_close_ack_thread);

// The front-end's answer to request `seq`; a stale or repeated one changes
// nothing.
void ack_close_to_launcher(const host::AppHandle& app, uint64_t seq, bool keep_window);

// The front-end tells whether the editor shows; the native menu then offers
// its Projects entry. On the main thread, as the menu is changed there.
void set_close_to_launcher(const host::AppHandle& app, bool editor_showing);

// Posts destroy_main_window to the main thread.
void close_main_window(const host::AppHandle& app);
// On the main thread: destroys the window "main" if it exists (a destroy, not
// a close request, so the handshake does not start again).
void destroy_main_window(const host::AppHandle& app);

// The timer thread's body: kCloseAckTimeout on the registry's clock, then
// close_ack_timed_out.
void run_close_ack_timer(const host::AppHandle& app, uint64_t seq);
// When request `seq` still waits: the time-out report, then the close.
void close_ack_timed_out(const host::AppHandle& app, uint64_t seq);

}  // namespace vc::window
