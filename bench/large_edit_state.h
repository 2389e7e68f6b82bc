// The edit state of a large edit: 5,000 clips, 1,000 connected clips and
// 20,000 corrections, shared by the document and JSON benchmarks.
#pragma once

#include "core/edit/edit_state.h"

namespace vc {

EditState large_edit_state();

}  // namespace vc
