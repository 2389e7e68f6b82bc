/*
 * Fixes glibc's malloc thresholds, which also switches off their automatic adjustment.
 */
#include "core/base/heap_setting.h"

#include <malloc.h>

namespace vc {

void set_engine_heap_thresholds() {
  mallopt(M_MMAP_THRESHOLD, kHeapMapThreshold);
  mallopt(M_TRIM_THRESHOLD, kHeapTrimThreshold);
}

}  // namespace vc
