// Names the calling thread as debuggers and `top -H` show it. Linux keeps 15
// bytes of a name, so a longer one is cut there.
#pragma once

#include <string_view>

namespace vc {

void set_current_thread_name(std::string_view name);

}  // namespace vc
