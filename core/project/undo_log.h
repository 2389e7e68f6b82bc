// The undo log's cursor: the meta key `undo_cursor`, the number of rows of
// `undo_log` that are applied, as unsigned decimal text. Rows at positions
// below it can be undone; rows at and above it can be redone.
#pragma once

#include <cstdint>
#include <expected>

#include "core/project/project.h"
#include "core/project/project_error.h"

namespace vc {

// 0 when the key is missing. The text may open with "+"; any other text is
// Corrupt "invalid undo_cursor: \"x\"" rather than 0, since a cursor read as 0
// would let the next edit drop the whole log. A value that is not text is a
// database error.
[[nodiscard]] std::expected<uint64_t, ProjectError> read_undo_cursor(Project& project);

}  // namespace vc
