#include "core/edit/timeline_transitions.h"

namespace vc {

// Not built yet: refused until transitions and zoom land.
std::expected<void, EditError> apply_transition_command(TimelineChange&,
                                                        const TransitionCommand&) {
  return std::unexpected(edit_error(TransitionKind::Crossfade, TransitionFacet::Audio));
}

std::expected<void, EditError> apply_framing_command(TimelineChange&, const FramingCommand&) {
  return std::unexpected(edit_error(EditErrorKind::InvalidZoom));
}

}  // namespace vc
