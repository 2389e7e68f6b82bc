// Marker lists exported by streaming and editing tools, read as markers and
// placed as spans on the source's time axis. Two CSV layouts are read: the
// stream-marker export (rows `timestamp,role,username,description`, with or
// without a header) and the marker sheet (a header with a "Timecode In" column
// and optional "Timecode Out", "Name" and "Comment" columns). A marker file is
// outside input: a row that cannot be read is counted, never an error.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/media/embedded_markers.h"
#include "core/time/rational.h"

namespace vc {

enum class MarkerError {
  UnsupportedMarkerFile,  // the text is neither layout
  TimeOverflow,           // a time left the 64-bit rational range
};

enum class MarkerFormat { StreamExport, Sheet };

using CsvRow = std::vector<std::string>;

struct MarkerList {
  std::vector<MarkerEntry> markers;  // sorted, without repeats (dedup_markers)
  uint64_t skipped = 0;              // data rows that gave no marker
  bool operator==(const MarkerList&) const = default;
};

struct PlacedMarker {
  std::string title;
  std::optional<std::string> comment;
  Rational start;  // seconds on the axis, start < end
  Rational end;
  bool operator==(const PlacedMarker&) const = default;
};

struct PlacedMarkers {
  std::vector<PlacedMarker> markers;
  uint64_t skipped = 0;  // markers that fell outside the axis
  bool operator==(const PlacedMarkers&) const = default;
};

// A leading byte-order mark is skipped; quotes may open anywhere in a field, a
// doubled quote inside them is one quote, and an unterminated quote runs to the
// end. CR, LF and CRLF end a row; rows whose fields are all blank are dropped.
// Fields are kept untrimmed.
std::vector<CsvRow> parse_csv_rows(std::string_view text);

std::expected<MarkerFormat, MarkerError> detect_marker_format(std::span<const CsvRow> rows);

// Each field trimmed of Unicode white space, ASCII capitals lowered.
std::vector<std::string> normalize_headers(const CsvRow& row);

// One or more ASCII digits and nothing else, when the value fits i64.
std::optional<int64_t> parse_digits(std::string_view text);

// h:m:s with m, s < 60, or m:s with s < 60 and m unlimited; whole seconds.
std::optional<Rational> parse_stream_timestamp(std::string_view field);

// hh:mm:ss[:ff], ";" read as ":"; the frames count only with a frame rate
// (frames per second as num/den), added exactly.
std::optional<Rational> parse_sheet_timecode(std::string_view field,
                                             std::optional<Rational> frame_rate);

std::expected<MarkerList, MarkerError> parse_marker_csv(std::string_view text,
                                                        std::optional<Rational> frame_rate);

// Each marker shifted by the offset (which may be negative); one without an
// end spans [t - 20 s, t + 10 s]. Spans are clamped to [0, axis]; one left
// empty is skipped and counted.
std::expected<PlacedMarkers, MarkerError> anchor_markers_to_words(
    std::span<const MarkerEntry> markers, const Rational& offset, const Rational& axis);

}  // namespace vc
