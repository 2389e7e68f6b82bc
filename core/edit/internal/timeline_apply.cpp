// The command loop of a timeline change: each member of a command goes to its
// family, and the connected clips are re-anchored afterwards.
#include "core/edit/internal/timeline_apply.h"

#include <algorithm>
#include <span>

#include "core/base/overloaded.h"
#include "core/edit/internal/connected_commands.h"
#include "core/edit/internal/timeline_commands.h"
#include "core/edit/internal/timeline_connected.h"
#include "core/edit/internal/timeline_transitions.h"
#include "core/edit/timeline_change.h"

namespace vc {

namespace {

using Result = std::expected<void, EditError>;

std::span<const Command> members_of(const Command& command) {
  if (const auto* compound = std::get_if<Compound>(&command.value)) return compound->commands;
  return {&command, 1};
}

bool is_seam_transition(const TransitionCommand& command) {
  return std::holds_alternative<SetTransition>(command) ||
         std::holds_alternative<RemoveTransition>(command);
}

// A seam transition beside a structural member names a seam that the structural
// member may move or remove, so it is skipped.
[[nodiscard]] Result apply_member(TimelineChange& change, const Command& member,
                                  bool beside_structural) {
  return std::visit(
      Overloaded{
          [&](const StructuralCommand& c) { return apply_structural_command(change, c); },
          [&](const TransitionCommand& c) -> Result {
            if (beside_structural && is_seam_transition(c)) return {};
            return apply_transition_command(change, c);
          },
          [&](const FramingCommand& c) { return apply_framing_command(change, c); },
          [&](const ConnectedCommand& c) { return apply_connected_command(change, c); },
          // Corrections and annotations change the edit state only; a nested
          // compound is refused before it gets here.
          [](const auto&) -> Result { return {}; },
      },
      member.value);
}

}  // namespace

std::expected<void, EditError> apply_to_timeline(TimelineChange& change, const Command& command) {
  if (!change.shadow) return {};
  Timeline& timeline = change.shadow->timeline;

  std::vector<ConnectedClip> connected_before = timeline.connected;
  std::vector<ConnectedPlacement> placements;
  if (!connected_before.empty()) {
    auto placed = place_connected_clips(timeline);
    if (!placed) return std::unexpected(edit_error(placed.error()));
    placements = *std::move(placed);
  }

  const std::span<const Command> members = members_of(command);
  const bool structural = std::any_of(members.begin(), members.end(), [](const Command& m) {
    return std::holds_alternative<StructuralCommand>(m.value);
  });
  for (const Command& member : members) {
    if (auto applied = apply_member(change, member, structural); !applied) return applied;
  }

  if (!connected_before.empty()) reanchor_connected_clips(timeline, placements);
  // Also when there were none before: undo must take away a first connected clip.
  if (timeline.connected != connected_before) change.saved_connected = std::move(connected_before);
  return {};
}

}  // namespace vc
