// The record readers of the operations of projects, import, edits, chapters, export ranges, labels
// and markers.
#include "core/ipc/op_reader.h"

namespace vc {

VC_PROJECT_AND_EDIT_OPS(VC_OP_READER)

}  // namespace vc
