// The records of the launcher's peek at projects that need not be open. So far
// one: LauncherFrameRef, a preview frame the launcher wants, as the
// launcher_frames command names it:
//
//   {"content_hash":"9f…","source_path":"/m/a.mp4","start_micros":0}
//   ["9f…","/m/a.mp4",0]
//
// Nothing is checked while reading: a hash of any length, any path and a
// negative time all read.
#pragma once

#include <cstdint>
#include <string>

#include "core/json/record.h"

namespace vc {

struct LauncherFrameRef {
  std::string content_hash;
  std::string source_path;
  int64_t start_micros = 0;
  bool operator==(const LauncherFrameRef&) const = default;
};

constexpr auto json_record(RecordTag<LauncherFrameRef>) {
  return record<LauncherFrameRef>("LauncherFrameRef",
                                  field("content_hash", &LauncherFrameRef::content_hash),
                                  field("source_path", &LauncherFrameRef::source_path),
                                  field("start_micros", &LauncherFrameRef::start_micros));
}

}  // namespace vc
