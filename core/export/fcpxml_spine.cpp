// The library subtree of the timeline document: clips, captions and markers
// on the sequence frame grid.
#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "core/export/fcpxml.h"
#include "core/time/tick_grid.h"

namespace vc {
namespace {

template <class T>
using Checked = std::expected<T, FcpxmlError>;

// Clip offsets add this value, while tcStart and the captions' start write the text below. The two
// must stay equal, or clips would no longer line up with the sequence start.
constexpr Rational kSequenceStart{3600, 1};
constexpr std::string_view kSequenceStartText = "3600/1s";

std::unexpected<FcpxmlError> broken(FcpxmlRule rule) {
  return std::unexpected(FcpxmlError{rule});
}

Checked<Rational> add(const Rational& a, const Rational& b, FcpxmlRule rule) {
  const auto sum = rational_add(a, b);
  if (!sum) return broken(rule);
  return *sum;
}

// a - b for a >= b; a negative or unrepresentable result breaks the rule.
Checked<Rational> sub(const Rational& a, const Rational& b, FcpxmlRule rule) {
  const auto difference = rational_checked_sub(a, b);
  // The result is nested, and a missing value at either level counts as a broken rule.
  if (!difference || !*difference) return broken(rule);
  return **difference;
}

// a - b when a > b, else 0.
Checked<Rational> positive_sub(const Rational& a, const Rational& b, FcpxmlRule rule) {
  // Equal or reversed operands give zero instead of failing, so the rule breaks only when the
  // difference cannot be represented.
  if (a <= b) return Rational{};
  return sub(a, b, rule);
}

class FrameGrid {
 public:
  explicit FrameGrid(const Rational& fps) : fps_(fps) {}

  Checked<Rational> snap(const Rational& t) const {
    const auto snapped = snap_to_frame_grid(fps_, t);
    if (snapped) return *snapped;
    // Snapping reports no cause of its own here, so the rate decides: a non-positive part blames
    // the rate, otherwise the snapped time did not fit.
    return broken(fps_.num <= 0 || fps_.den <= 0 ? FcpxmlRule::FramesPerSecond
                                                 : FcpxmlRule::SnappedFrameTime);
  }

  // One frame in seconds, 1/25 at 25 fps. It inverts the rate unchecked; write_fcpxml_spine snaps
  // the total duration first, so a bad rate has already failed by then.
  Rational frame() const { return Rational{fps_.den, fps_.num}; }

 private:
  Rational fps_;
};

// One play step's clip, in snapped output and source time.
struct ClipPlace {
  // The two source bounds keep the step's exact times, and clip_markers compares unsnapped chapter
  // and range times with them. The output bounds are on the frame grid, and local_start is the
  // snapped in-point plus the timecode.
  Rational source_in{};
  Rational source_out{};
  Rational output_start{};  // s0
  Rational output_end{};    // s1
  Rational local_start{};   // the clip's start in the source's own timecode
};

struct SnappedCue {
  Rational start{};
  Rational end{};
};

// Walks the cues for each clip in turn. Cues ending before a clip's output
// start give nothing to it or to any later clip, so the walk starts past
// them; when the cues start in order it stops at the first starting after
// the clip. Either way it writes what a scan of every cue would write.
class CueWalk {
 public:
  explicit CueWalk(std::span<const CaptionCue> cues) : cues_(cues) {}

  // Cue times are in output time, so a cue across a cut is split: one from 1.4 s to 2.6 s gives
  // 1.4 to 2 in a clip over [0, 2) and 2 to 2.6 in the next. Each part carries the cue's full
  // text.
  Checked<void> write_captions(XmlWriter& writer, const FrameGrid& grid, const ClipPlace& clip) {
    if (cues_.empty()) return {};
    // Done once, at the first clip, and kept for the later ones, so every call must pass the same
    // grid.
    if (snapped_.empty()) {
      if (auto snapped = snap_all(grid); !snapped) return snapped;
    }
    // The skipped cues are known to be over only for clips that start no earlier than the last
    // one. A clip that goes back in output time starts the walk from the beginning again.
    if (clip.output_start < last_clip_start_) first_ = 0;
    last_clip_start_ = clip.output_start;
    while (first_ < snapped_.size() && snapped_[first_].end <= clip.output_start) ++first_;
    for (size_t k = first_; k < snapped_.size(); ++k) {
      const SnappedCue& cue = snapped_[k];
      // Stopping early is right only while the starts rise; in an unordered list a later cue may
      // still reach into this clip.
      if (starts_in_order_ && cue.start >= clip.output_end) break;
      const Rational a = std::max(cue.start, clip.output_start);
      const Rational b = std::min(cue.end, clip.output_end);
      // Drops cues outside the clip and cues that snapping made empty, before a text-style id is
      // spent on them.
      if (b <= a) continue;
      auto written = write_caption(writer, cues_[k], clip, a, b);
      if (!written) return written;
    }
    return {};
  }

 private:
  Checked<void> snap_all(const FrameGrid& grid) {
    snapped_.reserve(cues_.size());
    for (const CaptionCue& cue : cues_) {
      auto start = grid.snap(cue.start);
      if (!start) return std::unexpected(start.error());
      auto end = grid.snap(cue.end);
      if (!end) return std::unexpected(end.error());
      // The order is judged on the snapped starts, the same values the early stop compares.
      if (!snapped_.empty() && *start < snapped_.back().start) starts_in_order_ = false;
      snapped_.push_back({*start, *end});
    }
    return {};
  }

  Checked<void> write_caption(XmlWriter& writer, const CaptionCue& cue, const ClipPlace& clip,
                              const Rational& a, const Rational& b) {
    const auto into_clip = sub(a, clip.output_start, FcpxmlRule::CueStartClamp);
    if (!into_clip) return std::unexpected(into_clip.error());
    const auto duration = sub(b, a, FcpxmlRule::CueEndClamp);
    if (!duration) return std::unexpected(duration.error());
    // The caption's offset counts in the clip's own time, not the sequence's. With local_start 5 s
    // and a clip at output 2 s, a caption from 3.52 s is 1.52 s into the clip, so its offset is
    // 6.52 s.
    const auto offset = add(clip.local_start, *into_clip, FcpxmlRule::CaptionOffset);
    if (!offset) return std::unexpected(offset.error());
    // The count is raised first, so ids run from ts1 and never repeat across clips. The reference
    // and the definition below must use the same id.
    const std::string id = fmt::format("ts{}", ++text_styles_);
    writer.open("caption", {{"lane", "1"},
                            {"offset", fcpxml_time(*offset)},
                            {"name", cue.text},
                            {"duration", fcpxml_time(*duration)},
                            {"start", kSequenceStartText},
                            {"role", "iTT?captionFormat=ITT.en"},
                            {"enabled", "1"}});
    writer.open("text", {{"placement", "bottom"}});
    writer.text_element("text-style", {{"ref", id}}, cue.text);
    writer.close();
    writer.open("text-style-def", {{"id", id}});
    writer.empty("text-style", {{"font", ".AppleSystemUIFont"},
                                {"fontSize", "13"},
                                {"fontFace", "Regular"},
                                {"fontColor", "1 1 1 1"},
                                {"backgroundColor", "0 0 0 0.9"}});
    writer.close();
    writer.close();
    return {};
  }

  std::span<const CaptionCue> cues_;
  // Parallel to cues_: the entry at an index holds the snapped times of the cue at that index.
  std::vector<SnappedCue> snapped_;
  bool starts_in_order_ = true;
  // Every cue before this index ends at or before last_clip_start_.
  size_t first_ = 0;
  Rational last_clip_start_{};
  uint64_t text_styles_ = 0;  // one count for the whole document
};

// Chapters in the clip's source range first, then the parts of the export
// ranges over it, ordered by start (stable, so chapters stay first).
Checked<std::vector<SpineMarker>> clip_markers(const FrameGrid& grid, const ClipPlace& clip,
                                               std::span<const ChapterPoint> chapters,
                                               std::span<const RangeSpan> ranges) {
  std::vector<SpineMarker> markers;
  for (const ChapterPoint& chapter : chapters) {
    // The range is half-open and tested on exact times, so a chapter at the out-point belongs to
    // the clip that starts there, not to this one.
    if (chapter.time < clip.source_in || chapter.time >= clip.source_out) continue;
    const auto start = grid.snap(chapter.time);
    if (!start) return std::unexpected(start.error());
    markers.push_back({*start, grid.frame(), chapter.title});
  }
  for (const RangeSpan& range : ranges) {
    if (range.start >= clip.source_out || range.end <= clip.source_in) continue;
    // The range is cut to the clip before snapping, so both ends come from times inside the clip.
    // A range over several clips gives a marker in each.
    const auto a = grid.snap(std::max(range.start, clip.source_in));
    if (!a) return std::unexpected(a.error());
    const auto b = grid.snap(std::min(range.end, clip.source_out));
    if (!b) return std::unexpected(b.error());
    // A part that covers no whole frame after rounding is dropped, as is a range whose start and
    // end are equal.
    if (*b <= *a) continue;
    const auto duration = sub(*b, *a, FcpxmlRule::SnappedEnd);
    if (!duration) return std::unexpected(duration.error());
    markers.push_back({*a, *duration, range.title});
  }
  std::ranges::stable_sort(markers, {}, &SpineMarker::start);
  return markers;
}

// Holds references and views to what write_fcpxml_spine owns, so it must not outlive that call.
// The cue walk is the one part that changes from clip to clip.
struct SpineContext {
  XmlWriter& writer;
  const FrameGrid& grid;
  const std::string& name;
  const Rational& timecode;
  std::span<const ChapterPoint> chapters;
  std::span<const RangeSpan> ranges;
  CueWalk& cues;
};

Checked<void> write_clip(const SpineContext& at, const PlayStep& step) {
  const Rational& i = step.source.start;
  const Rational& e = step.source.end;
  // The length uses exact source times and is not snapped, so rounding does not build up from clip
  // to clip.
  const auto length = positive_sub(e, i, FcpxmlRule::SegmentLength);
  if (!length) return std::unexpected(length.error());
  const auto end = add(step.output_start, *length, FcpxmlRule::OutputPosition);
  if (!end) return std::unexpected(end.error());
  const auto s0 = at.grid.snap(step.output_start);
  if (!s0) return std::unexpected(s0.error());
  // Both ends are snapped as output positions, and the duration is their difference, so a clip
  // ends exactly where the next one starts. Snapping each length by itself could leave gaps or
  // overlaps of a frame.
  const auto s1 = at.grid.snap(*end);
  if (!s1) return std::unexpected(s1.error());
  const auto duration = positive_sub(*s1, *s0, FcpxmlRule::SnappedEnd);
  if (!duration) return std::unexpected(duration.error());
  const auto offset = add(*s0, kSequenceStart, FcpxmlRule::SequenceTime);
  if (!offset) return std::unexpected(offset.error());
  const auto snapped_in = at.grid.snap(i);
  if (!snapped_in) return std::unexpected(snapped_in.error());
  // Only the in-point is snapped; the timecode is added as it stands.
  const auto local_start = add(*snapped_in, at.timecode, FcpxmlRule::SourceInPoint);
  if (!local_start) return std::unexpected(local_start.error());
  const ClipPlace clip{i, e, *s0, *s1, *local_start};

  at.writer.open("asset-clip", {{"start", fcpxml_time(clip.local_start)},
                                {"tcFormat", "NDF"},
                                {"ref", "r2"},
                                {"enabled", "1"},
                                {"duration", fcpxml_time(*duration)},
                                {"offset", fcpxml_time(*offset)},
                                {"format", "r1"},
                                {"name", at.name}});
  at.writer.empty("adjust-transform", {{"anchor", "0 0"}, {"scale", "1 1"}, {"position", "0 0"}});
  // Captions go before the markers, since FCPXML expects a clip's anchored items ahead of its
  // markers.
  if (auto captions = at.cues.write_captions(at.writer, at.grid, clip); !captions) {
    return captions;
  }
  const auto markers = clip_markers(at.grid, clip, at.chapters, at.ranges);
  if (!markers) return std::unexpected(markers.error());
  for (const SpineMarker& marker : *markers) {
    // Markers count in source time plus timecode, like the clip's own start: 12 s in a source
    // starting at 3600 s is written as 3612 s.
    const auto start = add(marker.start, at.timecode, FcpxmlRule::SourceInPoint);
    if (!start) return std::unexpected(start.error());
    at.writer.empty("marker", {{"start", fcpxml_time(*start)},
                               {"duration", fcpxml_time(marker.duration)},
                               {"value", marker.title}});
  }
  at.writer.close();
  return {};
}

}  // namespace

std::expected<void, FcpxmlError> write_fcpxml_spine(
    XmlWriter& writer, std::span<const TimelineSource> sources, const RenderPlan& plan,
    const Rational& frame_rate, std::span<const CaptionCue> cues,
    std::span<const ChapterPoint> chapters, std::span<const RangeSpan> ranges) {
  const std::string name = sources.empty() ? "" : file_display_name(sources.front().path);
  const Rational timecode =
      sources.empty() ? Rational{} : sources.front().start_timecode.value_or(Rational{});
  const FrameGrid grid(frame_rate);
  // Snapping the total first makes an invalid rate fail before anything is written, even when the
  // plan has no steps.
  const auto duration = grid.snap(plan.output_duration);
  if (!duration) return std::unexpected(duration.error());

  writer.open("library");
  writer.open("event", {{"name", name}});
  writer.open("project", {{"name", name}});
  writer.open("sequence", {{"format", "r1"},
                           {"duration", fcpxml_time(*duration)},
                           {"tcStart", kSequenceStartText},
                           {"tcFormat", "NDF"},
                           {"audioLayout", "stereo"},
                           {"audioRate", "48000"}});
  writer.open("spine");
  // One walk serves all clips, so the snapped cues, the position reached and the text-style count
  // carry over.
  CueWalk walk(cues);
  const SpineContext context{writer, grid, name, timecode, chapters, ranges, walk};
  for (const RenderStep& step : plan.steps) {
    const auto* play = std::get_if<PlayStep>(&step);
    // Steps other than play steps write nothing.
    if (play == nullptr) continue;
    if (auto written = write_clip(context, *play); !written) return written;
  }
  // One close each for library, event, project, sequence and spine.
  for (int level = 0; level < 5; ++level) writer.close();
  return {};
}

}  // namespace vc
