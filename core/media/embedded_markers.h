// Chapter marks embedded in a container, read as markers.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/media/ffmpeg.h"
#include "core/time/rational.h"

namespace vc {

// One marker, from a container's chapters or a marker list.
struct MarkerEntry {
  Rational time;                // seconds of source time
  std::optional<Rational> end;  // always absent for container chapters
  std::string title;
  std::optional<std::string> comment;  // always absent for container chapters
  bool operator==(const MarkerEntry&) const = default;
};

struct EmbeddedMarkers {
  std::vector<MarkerEntry> markers;
  uint64_t skipped = 0;  // chapters left out for an unusable time
  bool operator==(const EmbeddedMarkers&) const = default;
};

// What a chapter contributes: its time base, its start and its "title" entry.
struct ChapterFacts {
  AVRational time_base{};
  int64_t start = 0;
  std::optional<std::string_view> title;
};

// Sorts by time, then title bytes (a prefix first), keeping the order of equal
// entries, then drops each entry whose time and title repeat the one before.
void dedup_markers(std::vector<MarkerEntry>& markers);

// A chapter with a time base part below 1, a negative start or a time too
// large is skipped and counted; an empty or ill-formed title reads "marker".
// Ordered and reduced by dedup_markers.
EmbeddedMarkers markers_from_chapters(std::span<const ChapterFacts> chapters);

// Opens the file with open_input_with_probe_limits and reads its chapters.
// Fails only when the file cannot be opened.
[[nodiscard]] std::expected<EmbeddedMarkers, FfmpegError> read_embedded_markers(
    const std::filesystem::path& path);

}  // namespace vc
