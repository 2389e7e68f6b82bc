#include "core/project/launcher_summary.h"

#include "core/json/codec.h"
#include "core/json/record.h"

namespace vc {
namespace {

constexpr uint32_t kFormatVersion = 1;
constexpr std::string_view kVersionKey = "v";

// The members after "v"; the version is written and tested on its own, since
// it is tested before anything else is read.
const auto& summary_record() {
  static const auto desc = record<LauncherSummary>(
      "LauncherSummary", field("openingWords", &LauncherSummary::opening_words),
      field("firstClipSourceStartMicros", &LauncherSummary::first_clip_source_start_micros),
      field("firstClipDurationMicros", &LauncherSummary::first_clip_duration_micros, Absent::Omit),
      field("sourceContentHash", &LauncherSummary::source_content_hash),
      field("outputDurationMicros", &LauncherSummary::output_duration_micros));
  return desc;
}

// Exactly the non-negative integer 1: not 1.0, 1e0 or "1".
bool is_current_version(const Value& document) {
  if (!document.is_object()) return false;
  const Value* version = document.find(kVersionKey);
  return version != nullptr && version->kind() == NodeKind::Unsigned &&
         version->as_unsigned() == kFormatVersion;
}

}  // namespace

std::string serialize_launcher_summary(const LauncherSummary& summary) {
  std::string out;
  JsonWriter writer(out);
  writer.begin_object();
  write_json_member(writer, kVersionKey, kFormatVersion);
  write_record_fields(writer, summary_record(), summary);
  writer.end_object();
  return out;
}

std::optional<LauncherSummary> launcher_summary_from_json_text(std::string_view text) {
  // A value tree keeps the last of repeated keys.
  auto document = parse_value(text);
  if (!document || !is_current_version(*document)) return std::nullopt;
  auto summary = read_record_node<LauncherSummary>(*document, summary_record(),
                                                   RecordWhat{"LauncherSummary", {}});
  if (!summary) return std::nullopt;
  return std::move(*summary);
}

}  // namespace vc
