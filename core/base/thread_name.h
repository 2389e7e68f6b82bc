// Names the calling thread as debuggers and `top -H` show it. Linux keeps 15
// bytes of a name, so a longer one is cut there; the full name is also kept
// beside it for the thread's own messages. A named thread also gets a stack
// for signal handlers once those are on (signal_stack.h).
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vc {

void set_current_thread_name(std::string_view name);

// The full name given to the calling thread, if any.
std::optional<std::string_view> current_thread_name();

// Runs `body` on a new thread of that name, which nobody joins. Fails with
// the system's reason when no thread can be made.
[[nodiscard]] std::expected<void, std::string> start_detached_thread(std::string name,
                                                                     std::function<void()> body);

}  // namespace vc
