// The launcher card of a project, kept under the meta key "launcher_summary" so
// that the launcher can show a closed project without opening it:
//
//   {"v":1,"openingWords":"…","firstClipSourceStartMicros":0,
//    "firstClipDurationMicros":5000000,"sourceContentHash":"…","outputDurationMicros":0}
//
// "v" is the format version, always 1. A text of another version, or one that
// does not read whole, gives no summary and never an error: a damaged card must
// not keep the launcher from listing the project.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vc {

// Nothing is checked: texts may be empty, times zero or negative.
struct LauncherSummary {
  std::string opening_words;
  int64_t first_clip_source_start_micros = 0;
  std::optional<int64_t> first_clip_duration_micros;  // unknown: left out of the text
  std::string source_content_hash;                    // empty without a primary source
  int64_t output_duration_micros = 0;
  bool operator==(const LauncherSummary&) const = default;
};

std::string serialize_launcher_summary(const LauncherSummary& summary);

// The summary when the text is one JSON object whose "v" is the integer 1 and
// whose members read; otherwise none. A repeated member counts with its last
// occurrence; unknown members are ignored.
std::optional<LauncherSummary> launcher_summary_from_json_text(std::string_view text);

}  // namespace vc
