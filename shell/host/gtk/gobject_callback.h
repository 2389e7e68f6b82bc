// GObject signals take untyped callbacks; a cast through void(*)() says so.
#pragma once

#include <glib-object.h>

namespace vc::host {

template <class F>
GCallback callback(F* function) {
  return reinterpret_cast<GCallback>(reinterpret_cast<void (*)()>(function));
}

}  // namespace vc::host
