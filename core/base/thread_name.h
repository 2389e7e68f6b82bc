// Names the calling thread as debuggers and `top -H` show it. Linux keeps 15
// bytes of a name, so a longer one is cut there; the full name is also kept
// beside it for the thread's own messages.
#pragma once

#include <optional>
#include <string_view>

namespace vc {

void set_current_thread_name(std::string_view name);

// The full name given to the calling thread, if any.
std::optional<std::string_view> current_thread_name();

}  // namespace vc
