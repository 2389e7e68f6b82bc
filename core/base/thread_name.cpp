#include "core/base/thread_name.h"

#include <pthread.h>

#include <string>

namespace vc {

void set_current_thread_name(std::string_view name) {
  const std::string kept(name.substr(0, 15));
  pthread_setname_np(pthread_self(), kept.c_str());
}

}  // namespace vc
