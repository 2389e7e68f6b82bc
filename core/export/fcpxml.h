// The timeline export: the edited programme as an FCPXML 1.11 document that
// other editing applications open. The document holds one format and one
// asset per source, then the library with one event, project and sequence
// whose spine has an asset-clip per played segment, snapped to the frame grid,
// carrying its captions and its chapter and export-range markers. Transitions,
// zoom, connected clips and labels are not written.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/captions/caption_words.h"
#include "core/edit/edit_model.h"
#include "core/edit/ids.h"
#include "core/edit/render_plan.h"
#include "core/export/xml_writer.h"
#include "core/time/rational.h"

namespace vc {

// What the probe tells of a source; each field absent when unknown.
struct SourceFormat {
  std::optional<Rational> frame_rate;      // frames per second
  std::optional<Rational> start_timecode;  // seconds
  std::optional<uint32_t> width;           // displayed, after rotation
  std::optional<uint32_t> height;
  bool operator==(const SourceFormat&) const = default;
};

// One source as the writer sees it.
struct TimelineSource {
  std::optional<Rational> frame_rate;
  std::optional<Rational> start_timecode;
  std::string path;  // absolute, after normalize_media_path
  std::string content_hash;
  std::optional<uint32_t> width;
  std::optional<uint32_t> height;
  SourceId source_id = 0;  // carried, not written
  Rational duration{};     // the source duration of the edit
  bool operator==(const TimelineSource&) const = default;
};

// A chapter at the source start of its anchor word.
struct ChapterPoint {
  Rational time{};
  std::string title;
  bool operator==(const ChapterPoint&) const = default;
};

// An export range from the source start of its start word to the source end
// of its end word.
struct RangeSpan {
  Rational start{};
  Rational end{};
  std::string title;
  bool operator==(const RangeSpan&) const = default;
};

// A marker of one clip, in snapped source time.
struct SpineMarker {
  Rational start{};
  Rational duration{};
  std::string title;
  bool operator==(const SpineMarker&) const = default;
};

// X(Rule, text): the arithmetic limits of the spine, each with the text a
// result beyond it fails the export with.
#define VC_FCPXML_RULES(X)                                               \
  X(SegmentLength, "kept segment: end > start")                          \
  X(OutputPosition, "output position does not overflow")                 \
  X(SnappedEnd, "snapped end >= snapped start")                          \
  X(SequenceTime, "time + 3600s does not overflow")                      \
  X(SourceInPoint, "source in-point + media start TC does not overflow") \
  X(CueStartClamp, "cue start clamped to >= clip output start")          \
  X(CueEndClamp, "cue end clamped to > cue start")                       \
  X(CaptionOffset, "caption offset does not overflow")                   \
  X(SnappedFrameTime, "snapped frame time fits a bounded duration")      \
  X(FramesPerSecond, "fps has num > 0, den > 0")

#define VC_FCPXML_RULE_ENUMERATOR(rule, text) rule,
enum class FcpxmlRule { VC_FCPXML_RULES(VC_FCPXML_RULE_ENUMERATOR) };
#undef VC_FCPXML_RULE_ENUMERATOR

std::string_view fcpxml_rule_text(FcpxmlRule rule);

// Why no document was built: an edit-model builder's time error, or a spine
// result beyond its rule. Both are arithmetic failures.
struct FcpxmlError {
  std::variant<RationalError, FcpxmlRule> cause;
  bool operator==(const FcpxmlError&) const = default;
};

std::string fcpxml_error_text(const FcpxmlError& error);

// "n/ds" with both parts divided by their greatest common divisor: 0/1s,
// 3/2s, 3600/1s.
std::string fcpxml_time(const Rational& t);

// "file://" and the path with every byte outside RFC 3986's unreserved set
// and "/" percent-encoded, so that spaces, "#" and "%" make a valid URL.
std::string file_url(std::string_view path);

// The whole document: the plan, the cues when `include_captions` (the whole
// programme, `punctuation_cues` as the cue builder takes it), the chapter
// points and range spans of the kept annotations sorted by source time, and
// the frame rate of the first source (30000/1001 when unknown or zero).
[[nodiscard]] std::expected<std::string, FcpxmlError> write_fcpxml_document(
    const EditModel& model, std::span<const TimelineSource> sources, bool include_captions,
    bool punctuation_cues);

// The library subtree into the open document; only the first source is read.
[[nodiscard]] std::expected<void, FcpxmlError> write_fcpxml_spine(
    XmlWriter& writer, std::span<const TimelineSource> sources, const RenderPlan& plan,
    const Rational& frame_rate, std::span<const CaptionCue> cues,
    std::span<const ChapterPoint> chapters, std::span<const RangeSpan> ranges);

// The frame rate, start timecode and display size of the file; all absent
// when it cannot be opened or probed.
SourceFormat probe_source_format(const std::filesystem::path& path);

// The path with "." dropped and ".." taking away the name before it (never
// above the root, never kept), then resolved through the file system; the
// cleaned path when that fails.
std::filesystem::path normalize_media_path(const std::filesystem::path& path);

// The final name of the path, ill-formed UTF-8 shown as U+FFFD; "untitled"
// when it has none.
std::string file_display_name(const std::filesystem::path& path);

}  // namespace vc
