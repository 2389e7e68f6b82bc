/*
 * Carries out the commands on connected clips and repairs the connected list after other commands
 * changed its hosts. apply_connected_command saves the list and the counter, runs the change_list
 * overload of the command's variant and validates the whole timeline, with lane resolution before
 * that and a video check after it where kFollowUps asks for them; a refusal puts the saved state
 * back. The overloads do their own checks before they write, and return the id that lane
 * resolution needs. reanchor_connected_clips works apart from this and refuses nothing.
 */
#include "core/edit/internal/connected_commands.h"

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_set>
#include <utility>
#include <variant>

#include "core/edit/internal/connected_lanes.h"
#include "core/edit/internal/connected_rehome.h"

namespace vc {

namespace {

using Result = std::expected<void, EditError>;
using Edited = std::expected<ConnectedClipId, EditError>;  // the clip a change touched

// What follows each variant's change, in variant order.
struct FollowUp {
  bool resolve_lanes;  // the changed clip gives way to every other clip
  bool video_check;
};

// Indexed by command.index(), so the rows must stay in the order of the variant's alternatives; a
// missing last row would still compile and read as false for both. Lane, frame and delete need no
// video check, as none of them moves a clip in time or turns it into a video.
constexpr std::array<FollowUp, std::variant_size_v<ConnectedCommand>> kFollowUps{{
    {false, true},   // AddConnectedClip: a lane conflict is refused, never resolved
    {true, true},    // MoveConnectedClip
    {true, true},    // SetConnectedClipDuration
    {false, false},  // SetConnectedClipLane
    {false, false},  // SetConnectedClipFrame
    {false, true},   // SetConnectedClipContent
    {false, false},  // DeleteConnectedClip
}};

template <class Tag>
std::unexpected<EditError> refuse(EditErrorKind kind, Id<Tag> id) {
  return std::unexpected(edit_error(kind, id));
}

// A clip can be connected only to a clip of the timeline that plays.
[[nodiscard]] Result check_host(const Timeline& timeline, ClipId host) {
  const ClipRecord* clip = find_clip(timeline.clips, host);
  if (clip == nullptr) return refuse(EditErrorKind::UnknownClip, host);
  if (clip->struck) return refuse(EditErrorKind::HostClipStruck, host);
  return {};
}

// The pointer aims into the connected vector and must not be used after an element is added or
// removed.
[[nodiscard]] std::expected<ConnectedClip*, EditError> existing(Timeline& timeline,
                                                                ConnectedClipId id) {
  ConnectedClip* found = find_connected(timeline.connected, id);
  if (found == nullptr) return refuse(EditErrorKind::UnknownConnectedClip, id);
  return found;
}

// Each variant's own checks, in order, then its change.
[[nodiscard]] Edited change_list(Shadow& shadow, const AddConnectedClip& c) {
  const ConnectedClip& added = c.connected;
  Timeline& timeline = shadow.timeline;
  if (find_connected(timeline.connected, added.id) != nullptr) {
    return refuse(EditErrorKind::DuplicateConnectedClip, added.id);
  }
  if (auto host = check_host(timeline, added.clip); !host) return std::unexpected(host.error());
  // The counter must stay above every id in use, and nothing is above this one.
  if (added.id == std::numeric_limits<ConnectedClipId>::max()) {
    return std::unexpected(edit_error(RationalError{RationalErrorKind::Overflow}));
  }
  timeline.connected.push_back(added);
  // With the counter at 7, adding id 20 makes it 21, while adding id 3 leaves it at 7.
  shadow.next_connected_id =
      std::max(shadow.next_connected_id, ConnectedClipId{added.id.value + 1});
  return added.id;
}

[[nodiscard]] Edited change_list(Shadow& shadow, const MoveConnectedClip& c) {
  // The host is checked first, so a move with both an unknown host and an unknown id reports the
  // host.
  if (auto host = check_host(shadow.timeline, c.clip); !host) return std::unexpected(host.error());
  auto moved = existing(shadow.timeline, c.id);
  if (!moved) return std::unexpected(moved.error());
  (*moved)->clip = c.clip;
  (*moved)->at = c.at;
  return c.id;
}

// The variants that replace one field of a connected clip.
template <class Field>
[[nodiscard]] Edited set_field(Shadow& shadow, ConnectedClipId id, Field ConnectedClip::*field,
                               const Field& value) {
  auto changed = existing(shadow.timeline, id);
  if (!changed) return std::unexpected(changed.error());
  (*changed)->*field = value;
  return id;
}

[[nodiscard]] Edited change_list(Shadow& shadow, const SetConnectedClipDuration& c) {
  return set_field(shadow, c.id, &ConnectedClip::duration, c.duration);
}

[[nodiscard]] Edited change_list(Shadow& shadow, const SetConnectedClipLane& c) {
  return set_field(shadow, c.id, &ConnectedClip::lane, c.lane);
}

[[nodiscard]] Edited change_list(Shadow& shadow, const SetConnectedClipFrame& c) {
  return set_field(shadow, c.id, &ConnectedClip::frame, c.frame);
}

[[nodiscard]] Edited change_list(Shadow& shadow, const SetConnectedClipContent& c) {
  return set_field(shadow, c.id, &ConnectedClip::content, c.content);
}

[[nodiscard]] Edited change_list(Shadow& shadow, const DeleteConnectedClip& c) {
  auto deleted = existing(shadow.timeline, c.id);
  if (!deleted) return std::unexpected(deleted.error());
  auto& connected = shadow.timeline.connected;
  // The pointer's distance from data() is the clip's index; erasing there keeps the order of the
  // rest.
  connected.erase(connected.begin() + (*deleted - connected.data()));
  return c.id;
}

// A lane conflict becomes an edit error of its own, naming the clip that validation reported;
// other timeline errors are passed on through edit_error.
EditError validation_refusal(const TimelineError& error) {
  if (error.kind == TimelineErrorKind::ConnectedLaneOverlap) {
    return edit_error(EditErrorKind::LaneOccupied, error.id);
  }
  return edit_error(error);
}

[[nodiscard]] Result change_and_check(Shadow& shadow, const ConnectedCommand& command) {
  auto edited = std::visit([&](const auto& c) { return change_list(shadow, c); }, command);
  if (!edited) return std::unexpected(edited.error());
  const FollowUp& follow_up = kFollowUps[command.index()];
  // Has to come before validation, which would refuse the very overlap that raising the lane
  // removes.
  if (follow_up.resolve_lanes) resolve_connected_lanes(shadow.timeline, *edited);
  if (auto valid = validate_timeline(shadow.timeline); !valid) {
    return std::unexpected(validation_refusal(valid.error()));
  }
  if (follow_up.video_check) {
    // Validation accepts two videos that play at once on different lanes, so they are looked for
    // separately.
    if (auto later = find_video_card_overlap(shadow.timeline)) {
      return refuse(EditErrorKind::VideoCardOverlap, *later);
    }
  }
  return {};
}

}  // namespace

std::expected<void, EditError> apply_connected_command(TimelineChange& change,
                                                       const ConnectedCommand& command) {
  // Without a working shadow there is nothing to edit, and the command counts as done.
  if (change.shadow == nullptr) return {};
  Shadow& shadow = *change.shadow;
  // Only the list and the counter are saved, so anything else a change_list overload wrote would
  // outlive a refusal.
  std::vector<ConnectedClip> connected_before = shadow.timeline.connected;
  const ConnectedClipId next_connected_id_before = shadow.next_connected_id;
  auto applied = change_and_check(shadow, command);
  if (!applied) {
    shadow.timeline.connected = std::move(connected_before);
    shadow.next_connected_id = next_connected_id_before;
  }
  return applied;
}

void reanchor_connected_clips(Timeline& timeline, const std::vector<ConnectedPlacement>& before) {
  std::unordered_set<ConnectedClipId> had_span;
  for (const ConnectedPlacement& p : before) {
    if (p.span) had_span.insert(p.id);
  }
  // Spans depend on the host, so the clips get their new hosts before they are placed, and lanes
  // are raised from those new placements.
  rehome_connected_clips(timeline.connected, timeline.clips);
  auto placements = place_connected_clips(timeline);
  // If placing fails, the lanes stay as they are while the new hosts are kept.
  if (!placements) return;
  raise_connected_lanes(timeline.connected, lane_entries_by_span_set(*placements, had_span));
}

}  // namespace vc
