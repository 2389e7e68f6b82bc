#include "core/edit/connected_commands.h"

namespace vc {

// Not built yet: refused until the connected-clip commands land.
std::expected<void, EditError> apply_connected_command(TimelineChange&, const ConnectedCommand&) {
  return std::unexpected(edit_error(EditErrorKind::UnknownConnectedClip, int64_t{0}));
}

void reanchor_connected_clips(Timeline&, const std::vector<ConnectedPlacement>&) {}

}  // namespace vc
