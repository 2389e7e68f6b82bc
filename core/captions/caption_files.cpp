/*
 * Turns a range of the edited transcript into the text of a subtitle file. export_caption_file
 * builds the cues, shifts them so that the range starts at zero and hands them to one of two
 * writers; an error from either of the first two steps is returned unchanged. Both writers share
 * the timing line and differ in the decimal separator, the numbering and the escaping of the text.
 */
#include "core/captions/caption_files.h"

#include <fmt/format.h>

#include <string_view>

#include "core/captions/caption_timing.h"
#include "core/time/tick_grid.h"

namespace vc {
namespace {

// hh:mm:ss and milliseconds, hours of two digits or more.
void append_time_stamp(std::string& out, const Rational& t, char separator) {
  // Rounding comes before the split into fields, so a carry reaches the seconds: 10005/10000 s is
  // 1000.5 ms, becomes 1001 and prints as 00:00:01,001.
  const int64_t ms = rational_to_rounded_millis(t);
  fmt::format_to(std::back_inserter(out), "{:02}:{:02}:{:02}{}{:03}", ms / 3'600'000,
                 ms / 60'000 % 60, ms / 1000 % 60, separator, ms % 1000);
}

// A corrected word may hold a line break, and an empty line would end the cue
// early: line breaks become spaces.
char line_safe(char c) {
  // Bytes are mapped one for one, so "\r\n" gives two spaces.
  return c == '\n' || c == '\r' ? ' ' : c;
}

void append_srt_text(std::string& out, std::string_view text) {
  for (const char c : text) out.push_back(line_safe(c));
}

// WebVTT reads cue text as markup, so "<3" or "AT&T" would break the cue.
void append_webvtt_text(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out.push_back(line_safe(c));
    }
  }
}

void append_timing_line(std::string& out, const CaptionCue& cue, char separator) {
  append_time_stamp(out, cue.start, separator);
  out += " --> ";
  append_time_stamp(out, cue.end, separator);
  out += '\n';
}

}  // namespace

std::expected<std::string, RationalError> export_caption_file(const SourceTranscript& source,
                                                              const EditState& state,
                                                              CaptionFormat format,
                                                              const CaptionRange& range,
                                                              bool punctuation_cues) {
  // The cues are chosen with the range in unshifted output time, so the shift to zero has to come
  // after this.
  auto cues = build_caption_cues(source, state, range, punctuation_cues);
  if (!cues) return std::unexpected(cues.error());
  // A cue that began before the range is cut to start at 0: with a range from 42 s, a cue of 41 s
  // to 43 s becomes 0 s to 1 s.
  auto rebased = rebase_cue_times(*cues, range.start);
  if (!rebased) return std::unexpected(rebased.error());
  return format == CaptionFormat::Vtt ? write_webvtt_captions(*rebased)
                                      : write_srt_captions(*rebased);
}

std::string write_srt_captions(std::span<const CaptionCue> cues) {
  std::string out;
  size_t number = 0;
  for (const CaptionCue& cue : cues) {
    fmt::format_to(std::back_inserter(out), "{}\n", ++number);
    append_timing_line(out, cue, ',');
    append_srt_text(out, cue.text);
    // The first line feed ends the text, the second makes the empty line that closes the cue.
    out += "\n\n";
  }
  return out;
}

std::string write_webvtt_captions(std::span<const CaptionCue> cues) {
  std::string out = "WEBVTT\n\n";
  for (const CaptionCue& cue : cues) {
    append_timing_line(out, cue, '.');
    append_webvtt_text(out, cue.text);
    out += "\n\n";
  }
  return out;
}

}  // namespace vc
