// What the launcher lists of the projects: one entry per project file, and
// the outcome of peeking one closed project (why a peek failed, or why it
// succeeded only in part).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/choice.h"
#include "core/json/codec.h"
#include "core/json/record.h"

namespace vc {

enum class PeekFailure : uint8_t { NotFound, NotAProject, Io };
enum class PeekDegradation : uint8_t { Busy, CantOpen, NewerSchema, QueryFailed };

constexpr auto json_choice(ChoiceTag<PeekFailure>) {
  return choice<PeekFailure>("notFound", "notAProject", "io");
}
constexpr auto json_choice(ChoiceTag<PeekDegradation>) {
  return choice<PeekDegradation>("busy", "cantOpen", "newerSchema", "queryFailed");
}

// One project card before its peek arrives.
struct LauncherEntry {
  std::string path;
  std::string name;  // the file's stem
  bool in_library = false;
  bool available = false;              // the file exists
  std::optional<int64_t> modified_ms;  // since 1970-01-01 UTC; none when unreadable
  bool operator==(const LauncherEntry&) const = default;
};

constexpr auto json_record(RecordTag<LauncherEntry>) {
  return record<LauncherEntry>("LauncherEntry", field("path", &LauncherEntry::path),
                               field("name", &LauncherEntry::name),
                               field("in_library", &LauncherEntry::in_library),
                               field("available", &LauncherEntry::available),
                               field("modified_ms", &LauncherEntry::modified_ms));
}

// The frame a launcher card shows.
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

// What the launcher shows of one closed project; what the peek could not read
// is absent.
struct ProjectPeek {
  std::string name;
  std::optional<int64_t> modified_ms;  // since 1970-01-01 UTC
  std::optional<int64_t> schema_version;
  std::optional<std::string> opening_words;
  std::optional<int64_t> output_duration_micros;
  std::optional<int64_t> first_clip_duration_micros;
  std::optional<int64_t> source_duration_micros;
  std::optional<bool> has_video;
  std::optional<bool> has_audio;
  std::optional<LauncherFrameRef> frame;
  std::optional<PeekDegradation> degraded;  // a peek that succeeded only in part
  bool operator==(const ProjectPeek&) const = default;
};

constexpr auto json_record(RecordTag<ProjectPeek>) {
  return record<ProjectPeek>(
      "ProjectPeek", field("name", &ProjectPeek::name),
      field("modified_ms", &ProjectPeek::modified_ms),
      field("schema_version", &ProjectPeek::schema_version),
      field("opening_words", &ProjectPeek::opening_words),
      field("output_duration_micros", &ProjectPeek::output_duration_micros),
      field("first_clip_duration_micros", &ProjectPeek::first_clip_duration_micros),
      field("source_duration_micros", &ProjectPeek::source_duration_micros),
      field("has_video", &ProjectPeek::has_video), field("has_audio", &ProjectPeek::has_audio),
      field("frame", &ProjectPeek::frame), field("degraded", &ProjectPeek::degraded));
}

}  // namespace vc
