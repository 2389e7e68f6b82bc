// The page's own crash reporting, kept with the program's (crash "crash"):
//   crash.breadcrumb {category, level, message, data?}  into the scope; null
//   crash.envelope {level, message, tags?, extras?}     one report now, the tags
//                                                       and extras its own; null
// level is "fatal", "error", "warning", "info" or "debug"; data and extras are
// objects. A message over 8 KiB, or arguments over 64 KiB as JSON, are refused
// with the host's invalid-args text. Only kPageReportsPerRun envelopes are
// written in one run, so that a page stuck in an error loop cannot push the
// program's own reports out of those kept; the rest are dropped after one
// line "[telemetry] too many page reports this run; dropping the rest".
#pragma once

#include <cstddef>

#include "shell/plugins/plugin.h"

namespace vc::host {

inline constexpr size_t kPageMessageBytes = 8 * 1024;
inline constexpr size_t kPageArgsBytes = 64 * 1024;
inline constexpr size_t kPageReportsPerRun = 20;

Plugin crash_bridge_plugin();

}  // namespace vc::host
