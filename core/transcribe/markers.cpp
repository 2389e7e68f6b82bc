/*
 * Reads marker lists from CSV text and places them on a time axis. parse_marker_csv splits the
 * text into rows, detects one of two layouts from the first rows, turns the rows into markers and
 * removes duplicates last. Rows without a readable time are counted as skipped and do not fail the
 * file. anchor_markers_to_words then shifts the times by an offset, widens point markers and clips
 * the spans to the axis. Times are kept as exact fractions.
 */
#include "core/transcribe/markers.h"

#include <algorithm>
#include <limits>
#include <numeric>

#include "core/edit/text_keys.h"

namespace vc {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kUntitled = "marker";
constexpr Rational kLeadIn{20, 1};  // a point marker spans [t - 20 s, t + 10 s]
constexpr Rational kLeadOut{10, 1};

// ---- Rows ---------------------------------------------------------------------

bool is_blank_row(const CsvRow& row) {
  return std::ranges::all_of(row, [](const std::string& f) { return trim_white_space(f).empty(); });
}

std::string lowered_trim(std::string_view field) {
  std::string text(trim_white_space(field));
  std::ranges::transform(text, text.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return text;
}

// Keeps empty pieces: "1::2" gives three, the middle one empty. parse_digits refuses an empty
// piece, so such a time is not read as if it held a zero.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  size_t from = 0;
  for (size_t at = text.find(separator); at != std::string_view::npos;
       at = text.find(separator, from)) {
    pieces.push_back(text.substr(from, at - from));
    from = at + 1;
  }
  pieces.push_back(text.substr(from));
  return pieces;
}

// ---- Whole seconds ------------------------------------------------------------

// The pieces as digits, each below its limit (none: unlimited).
std::optional<std::vector<int64_t>> digit_pieces(std::span<const std::string_view> pieces,
                                                 std::span<const std::optional<int64_t>> limits) {
  std::vector<int64_t> values;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const std::optional<int64_t> value = parse_digits(pieces[i]);
    // The limit is exclusive: with 60, 59 passes and 60 fails. limits must be at least as long as
    // pieces.
    if (!value || (limits[i] && *value >= *limits[i])) return std::nullopt;
    values.push_back(*value);
  }
  return values;
}

// Σ value × weight, none when it passes i64.
std::optional<int64_t> weighted_sum(std::span<const int64_t> values,
                                    std::span<const int64_t> weights) {
  int64_t total = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    int64_t part = 0;
    if (__builtin_mul_overflow(values[i], weights[i], &part) ||
        __builtin_add_overflow(total, part, &total)) {
      return std::nullopt;
    }
  }
  return total;
}

constexpr int64_t kHmsWeights[] = {3600, 60, 1};

// ---- Layouts ------------------------------------------------------------------

std::optional<std::string> non_empty_trim(const CsvRow& row, std::optional<size_t> column) {
  // The layout may lack the column, or a short row may end before it; both count as no text, like
  // a blank field.
  if (!column || *column >= row.size()) return std::nullopt;
  const std::string_view text = trim_white_space(row[*column]);
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// Column 0 holds the time, 2 the comment and 3 the title. Needs at least one row, which
// detect_marker_format has checked.
MarkerList read_stream_export(std::span<const CsvRow> rows) {
  MarkerList list;
  // A first field that is not a time marks a header; otherwise the first row is already a marker.
  const bool has_header = !parse_stream_timestamp(rows.front().front());
  for (const CsvRow& row : rows.subspan(has_header ? 1 : 0)) {
    const std::optional<Rational> time = parse_stream_timestamp(row.front());
    if (!time) {
      ++list.skipped;
      continue;
    }
    std::string title = non_empty_trim(row, 3).value_or(std::string(kUntitled));
    std::optional<std::string> comment = non_empty_trim(row, 2);
    // Compared after the default title is filled in; a comment that only repeats the title is
    // dropped.
    if (comment == title) comment.reset();
    list.markers.push_back(MarkerEntry{*time, std::nullopt, std::move(title), std::move(comment)});
  }
  return list;
}

template <class Matches>
std::optional<size_t> first_header(std::span<const std::string> headers, Matches matches) {
  const auto found = std::ranges::find_if(headers, matches);
  if (found == headers.end()) return std::nullopt;
  return static_cast<size_t>(found - headers.begin());
}

std::expected<MarkerList, MarkerError> read_sheet(std::span<const CsvRow> rows,
                                                  std::optional<Rational> frame_rate) {
  const std::vector<std::string> headers = normalize_headers(rows.front());
  const auto contains = [](std::string_view part) {
    return [part](const std::string& header) { return header.contains(part); };
  };
  const auto equals = [](std::string_view name) {
    return [name](const std::string& header) { return header == name; };
  };
  // A plain "timecode" has to match whole, or a sheet with only "timecode out" would take its
  // start times from that column. Such a sheet passes detect_marker_format and is refused here.
  const std::optional<size_t> in_column = first_header(headers, [](const std::string& header) {
    return header.contains("timecode in") || header == "timecode";
  });
  if (!in_column) return std::unexpected(MarkerError::UnsupportedMarkerFile);
  const std::optional<size_t> out_column = first_header(headers, contains("timecode out"));
  const std::optional<size_t> name_column = first_header(headers, equals("name"));
  const std::optional<size_t> comment_column = first_header(headers, equals("comment"));

  MarkerList list;
  for (const CsvRow& row : rows.subspan(1)) {
    const std::optional<Rational> time =
        *in_column < row.size() ? parse_sheet_timecode(row[*in_column], frame_rate) : std::nullopt;
    if (!time) {
      ++list.skipped;
      continue;
    }
    std::optional<Rational> end;
    if (out_column && *out_column < row.size()) {
      end = parse_sheet_timecode(row[*out_column], frame_rate);
      // An end at or before the start is dropped, and the row stays as a point marker.
      if (end && !(*end > *time)) end.reset();
    }
    list.markers.push_back(MarkerEntry{*time, end,
                                       non_empty_trim(row, name_column).value_or(std::string(kUntitled)),
                                       non_empty_trim(row, comment_column)});
  }
  return list;
}

// ---- Signed exact arithmetic ----------------------------------------------------

// a + b for signed numerators (the offset may be negative), reduced; overflow
// when a part leaves i64.
std::expected<Rational, MarkerError> signed_add(const Rational& a, const Rational& b) {
  // With positive denominators each product stays below 2^126 in size, so the sum fits in 128
  // bits. The i64 limits are tested after reducing, since a fraction too large before may fit
  // then.
  const i128 num = i128{a.num} * b.den + i128{b.num} * a.den;
  const i128 den = i128{a.den} * b.den;
  // Euclid on the absolute value keeps the divisor positive, so the sign stays in the numerator. A
  // sum of 0 leaves the denominator as divisor, which turns 0/6 into 0/1.
  i128 x = num < 0 ? -num : num;
  i128 y = den;
  while (y != 0) {
    const i128 rest = x % y;
    x = y;
    y = rest;
  }
  const i128 divisor = x == 0 ? 1 : x;
  const i128 reduced_num = num / divisor;
  const i128 reduced_den = den / divisor;
  constexpr i128 kMax = std::numeric_limits<int64_t>::max();
  constexpr i128 kMin = std::numeric_limits<int64_t>::min();
  if (reduced_num > kMax || reduced_num < kMin || reduced_den > kMax) {
    return std::unexpected(MarkerError::TimeOverflow);
  }
  return Rational{static_cast<int64_t>(reduced_num), static_cast<int64_t>(reduced_den)};
}

// num must not be the lowest i64, which has no positive counterpart; the one use here passes
// kLeadIn.
Rational negated(const Rational& r) {
  return Rational{-r.num, r.den};
}

}  // namespace

// Walks the text once and remembers whether it is inside quotes, where commas and line breaks are
// ordinary text. Quotes may open in the middle of a field: ab"c,d"e gives abc,de. A quote left
// open runs to the end of the text.
std::vector<CsvRow> parse_csv_rows(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  std::vector<CsvRow> rows;
  CsvRow row;
  std::string field;
  bool quoted = false;
  // Closes the field and the row, and keeps the row only if some field is not blank. A kept row
  // therefore has at least one field, which the front() calls on rows rely on. The clear calls
  // bring the moved-from field and row back to empty.
  const auto end_row = [&] {
    row.push_back(std::move(field));
    field.clear();
    if (!is_blank_row(row)) rows.push_back(std::move(row));
    row.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c != '"') {
        field += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        // A doubled quote stands for one; skipping the second keeps it from ending the quoted
        // part.
        field += '"';
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == ',') {
      row.push_back(std::move(field));
      field.clear();
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      end_row();
    } else if (c == '"') {
      quoted = true;
    } else {
      field += c;
    }
  }
  // Closes a last row that has no line break. After a final line break this row is one empty field
  // and is dropped as blank.
  end_row();
  return rows;
}

std::expected<MarkerFormat, MarkerError> detect_marker_format(std::span<const CsvRow> rows) {
  if (rows.empty()) return std::unexpected(MarkerError::UnsupportedMarkerFile);
  const CsvRow& first = rows.front();
  if (std::ranges::any_of(first, [](const std::string& f) {
        return lowered_trim(f).contains("timecode");
      })) {
    return MarkerFormat::Sheet;
  }
  if (parse_stream_timestamp(first.front())) return MarkerFormat::StreamExport;
  // A "timestamp" header counts only if the next row starts with a time or there is no next row; a
  // header alone gives an empty list.
  if (lowered_trim(first.front()) == "timestamp" &&
      (rows.size() == 1 || parse_stream_timestamp(rows[1].front()))) {
    return MarkerFormat::StreamExport;
  }
  return std::unexpected(MarkerError::UnsupportedMarkerFile);
}

std::vector<std::string> normalize_headers(const CsvRow& row) {
  std::vector<std::string> headers;
  for (const std::string& field : row) headers.push_back(lowered_trim(field));
  return headers;
}

std::optional<int64_t> parse_digits(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (const char c : text) {
    // Signs are refused too, so the times read here are not negative.
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(value, int64_t{10}, &value) ||
        __builtin_add_overflow(value, int64_t{c - '0'}, &value)) {
      return std::nullopt;
    }
  }
  return value;
}

std::optional<Rational> parse_stream_timestamp(std::string_view field) {
  const std::vector<std::string_view> pieces = split(trim_white_space(field), ':');
  // The first piece has no limit: "75:10" is 4510 s, while "1:75:00" is refused.
  constexpr std::optional<int64_t> kHms[] = {std::nullopt, 60, 60};
  constexpr std::optional<int64_t> kMs[] = {std::nullopt, 60};
  std::optional<std::vector<int64_t>> values;
  if (pieces.size() == 3) values = digit_pieces(pieces, kHms);
  if (pieces.size() == 2) values = digit_pieces(pieces, kMs);
  if (!values) return std::nullopt;
  // The weights are taken from the right: two pieces use 60 and 1, three use all of them, so
  // 1:02:03 gives 3723.
  const std::optional<int64_t> seconds =
      weighted_sum(*values, std::span(kHmsWeights).last(values->size()));
  if (!seconds) return std::nullopt;
  return rational_whole(*seconds);
}

std::optional<Rational> parse_sheet_timecode(std::string_view field,
                                             std::optional<Rational> frame_rate) {
  std::string text(trim_white_space(field));
  std::ranges::replace(text, ';', ':');
  const std::vector<std::string_view> pieces = split(text, ':');
  if (pieces.size() != 3 && pieces.size() != 4) return std::nullopt;
  // Frames have no upper limit; a number above the rate adds more than a second.
  constexpr std::optional<int64_t> kLimits[] = {std::nullopt, 60, 60, std::nullopt};
  const std::optional<std::vector<int64_t>> values =
      digit_pieces(pieces, std::span(kLimits).first(pieces.size()));
  if (!values) return std::nullopt;
  const std::optional<int64_t> seconds =
      weighted_sum(std::span(*values).first(3), std::span(kHmsWeights));
  if (!seconds) return std::nullopt;
  const Rational whole = rational_whole(*seconds);
  // Without a rate the frames are dropped, though they still had to be digits.
  if (pieces.size() == 3 || !frame_rate) return whole;
  int64_t scaled_frames = 0;
  // The rate's numerator becomes the divisor below, so zero and negative rates are refused.
  if (frame_rate->num <= 0 || frame_rate->den <= 0 ||
      __builtin_mul_overflow((*values)[3], frame_rate->den, &scaled_frames)) {
    return std::nullopt;
  }
  // Frames times den over num: 12 frames at 24/1 add 1/2 s, at 30000/1001 they add 12012/30000 s.
  auto time = rational_add(whole, rational_reduce(scaled_frames, frame_rate->num));
  if (!time) return std::nullopt;
  return *time;
}

std::expected<MarkerList, MarkerError> parse_marker_csv(std::string_view text,
                                                        std::optional<Rational> frame_rate) {
  const std::vector<CsvRow> rows = parse_csv_rows(text);
  auto format = detect_marker_format(rows);
  if (!format) return std::unexpected(format.error());
  auto list = *format == MarkerFormat::Sheet ? read_sheet(rows, frame_rate)
                                             : std::expected<MarkerList, MarkerError>(
                                                   read_stream_export(rows));
  if (list) dedup_markers(list->markers);
  return list;
}

// One time overflow fails the whole call, whereas a marker that falls outside the axis is only
// counted as skipped.
std::expected<PlacedMarkers, MarkerError> anchor_markers_to_words(
    std::span<const MarkerEntry> markers, const Rational& offset, const Rational& axis) {
  PlacedMarkers placed;
  for (const MarkerEntry& marker : markers) {
    auto at = signed_add(marker.time, offset);
    if (!at) return std::unexpected(at.error());
    // A marker with an end keeps its length. A point marker at 5 s with offset 0 spans -15 to 15 s
    // and is cut to 0 to 15 on a longer axis.
    auto start = marker.end ? at : signed_add(*at, negated(kLeadIn));
    auto end = marker.end ? signed_add(*marker.end, offset) : signed_add(*at, kLeadOut);
    if (!start) return std::unexpected(start.error());
    if (!end) return std::unexpected(end.error());
    const Rational clamped_start = std::max(*start, Rational{0, 1});
    const Rational clamped_end = std::min(*end, axis);
    // Strict, so an empty span is skipped as well: a point marker 20 s past the axis would start
    // exactly at its end.
    if (!(clamped_start < clamped_end)) {
      ++placed.skipped;
      continue;
    }
    placed.markers.push_back(
        PlacedMarker{marker.title, marker.comment, clamped_start, clamped_end});
  }
  return placed;
}

}  // namespace vc
