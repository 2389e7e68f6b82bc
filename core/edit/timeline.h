// The timeline: the ordered clips over the source and the connected clips above
// them, the id counters that come with it, its invariants and a few primitives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/edit/ids.h"
#include "core/edit/timeline_error.h"
#include "core/time/rational.h"
#include "core/time/time_range.h"

namespace vc {

enum class TransitionKind { Crossfade };
enum class TransitionFacet { Video, Audio };

struct TransitionSpec {
  TransitionKind kind = TransitionKind::Crossfade;
  Rational duration{};
  bool operator==(const TransitionSpec&) const = default;
};

// The transitions at the edit point after a clip.
struct Transition {
  std::optional<TransitionSpec> video;
  std::optional<TransitionSpec> audio;
  bool operator==(const Transition&) const = default;
};

// Fractions of the frame.
struct ZoomAnchor {
  Rational x{};
  Rational y{};
  bool operator==(const ZoomAnchor&) const = default;
};

// The zoom percents that a zoom command accepts.
inline constexpr uint8_t kZoomPercentMin = 5;
inline constexpr uint8_t kZoomPercentMax = 15;

struct ClipZoom {
  uint8_t percent = 0;
  ZoomAnchor anchor{};
  bool operator==(const ClipZoom&) const = default;
};

struct ClipRecord {
  ClipId id = 0;
  SourceId source = 0;
  Rational source_in{};
  Rational source_out{};  // exclusive
  bool enabled = true;
  bool struck = false;        // stays in the list but does not play
  bool through_edit = false;  // continues the clip before it, keeping the edit point
  std::optional<Transition> tail_transition;
  std::optional<ClipZoom> zoom;
  bool operator==(const ClipRecord&) const = default;
};

// Position and size in ten-thousandths of the frame.
struct ConnectedFrame {
  uint16_t cx = 0;
  uint16_t cy = 0;
  uint16_t size = 0;
  bool operator==(const ConnectedFrame&) const = default;
};

enum class CaptionPreset { Classic, Box, Minimal, WordByWord };
enum class TextFont { Bold, SemiBold, Medium };

struct Rgba {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  uint8_t a = 0;
  bool operator==(const Rgba&) const = default;
};

struct TextStyle {
  CaptionPreset look = CaptionPreset::Classic;
  TextFont font = TextFont::Bold;
  Rgba text_color{};
  std::optional<Rgba> background;
  bool operator==(const TextStyle&) const = default;
};

struct ConnectedText {
  std::string text;
  TextStyle style{};
  bool operator==(const ConnectedText&) const = default;
};

struct ConnectedImage {
  int64_t asset = 0;
  bool operator==(const ConnectedImage&) const = default;
};

struct ConnectedVideo {
  int64_t asset = 0;
  bool operator==(const ConnectedVideo&) const = default;
};

// Variant order is the declaration order of the "kind" tag: text, image, video.
using ConnectedContent = std::variant<ConnectedText, ConnectedImage, ConnectedVideo>;

// A clip attached to a host clip at a source time, on a lane above the storyline.
struct ConnectedClip {
  ConnectedClipId id = 0;
  ClipId clip = 0;  // the host
  Rational at{};    // source time inside the host
  Rational duration{};
  uint32_t lane = 0;  // 0 is the storyline, never allowed in a timeline
  ConnectedFrame frame{};
  ConnectedContent content{};
  bool operator==(const ConnectedClip&) const = default;
};

struct Timeline {
  std::vector<ClipRecord> clips;  // output order
  std::vector<ConnectedClip> connected;
  bool operator==(const Timeline&) const = default;
};

// A timeline with the ids that the next new clip and connected clip receive; each
// counter is above every id of its kind in use.
struct Shadow {
  Timeline timeline{};
  ClipId next_clip_id = 1;
  ConnectedClipId next_connected_id = 1;
  bool operator==(const Shadow&) const = default;
};

// Whether comparisons can trust the parts of a stored value: den > 0 and num >= 0,
// reduced or not. Anything else is refused by the reduced-form checks.
inline bool has_valid_signs(const Rational& r) {
  return r.den > 0 && r.num >= 0;
}

// Nothing, or the first invariant broken. Checks the clips in list order (duplicate
// id, disabled, empty, unreduced, off the grid, mixed sources, not canonical), then
// source overlap, then the connected clips. A stored timeline is outside input, so
// every part is checked before it is used in arithmetic or a grid test.
[[nodiscard]] std::expected<void, TimelineError> validate_timeline(const Timeline& timeline);

// Joins every clip to the one before it where they continue each other, and clears
// through edits that no longer sit on a seam. Returns the records absorbed by the
// joins, as they were, in the order of the joins.
std::vector<ClipRecord> canonicalise_clips(std::vector<ClipRecord>& clips);

// An enabled clip over [in, out) with both ends reduced; EmptyClip before OffTickGrid.
[[nodiscard]] std::expected<ClipRecord, TimelineError> make_clip_record(ClipId id, SourceId source,
                                                                        const Rational& source_in,
                                                                        const Rational& source_out);

// The whole source, floored to the grid, as clip 1; EmptyClip (1) when the source
// is shorter than one tick.
[[nodiscard]] std::expected<Shadow, TimelineError> initial_timeline(
    const Rational& source_duration);

// Whether a stored shadow can be trusted over a source of this duration; the
// failure is the text to report.
[[nodiscard]] std::expected<void, std::string> check_stored_shadow(const Shadow& shadow,
                                                                   const Rational& source_duration);

// The length of the clips that play.
[[nodiscard]] std::expected<Rational, RationalError> timeline_output_duration(
    const Timeline& timeline);

struct ClipOutputSpan {
  ClipId id = 0;
  Rational start{};
  Rational end{};
  bool operator==(const ClipOutputSpan&) const = default;
};

// Where each clip that plays sits on the output timeline, in list order.
[[nodiscard]] std::expected<std::vector<ClipOutputSpan>, RationalError> clip_output_spans(
    const Timeline& timeline);

// Moves the through edit in front of the clip to time t, when the clip continues
// the one before it and t lies strictly inside the two; whether it moved.
bool shift_through_edit(Timeline& timeline, ClipId id, const Rational& t);

void set_connected_clips(Timeline& timeline, std::vector<ConnectedClip> connected);

// Puts the list in place when the timeline stays valid; otherwise leaves the
// timeline exactly as it was.
[[nodiscard]] std::expected<void, TimelineError> replace_connected_clips_checked(
    Timeline& timeline, std::vector<ConnectedClip> connected);

// The index of the clip with the smallest source_in at or after t (the first of
// equal starts), or none.
std::optional<std::size_t> source_successor(const std::vector<ClipRecord>& clips,
                                            const Rational& t);

// The source range a clip covers.
TimeRange clip_source_range(const ClipRecord& clip);

// The first clip or connected clip with the id, or null.
const ClipRecord* find_clip(const std::vector<ClipRecord>& clips, ClipId id);
ClipRecord* find_clip(std::vector<ClipRecord>& clips, ClipId id);
const ConnectedClip* find_connected(const std::vector<ConnectedClip>& connected,
                                    ConnectedClipId id);
ConnectedClip* find_connected(std::vector<ConnectedClip>& connected, ConnectedClipId id);

}  // namespace vc
