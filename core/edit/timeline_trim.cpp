#include "core/edit/timeline_trim.h"

namespace vc {

// Not built yet: refused until the trims land.
std::expected<void, EditError> apply_trim_command(TimelineChange&, const StructuralCommand&) {
  return std::unexpected(edit_error(EditErrorKind::IllegalBoundaryMove));
}

}  // namespace vc
