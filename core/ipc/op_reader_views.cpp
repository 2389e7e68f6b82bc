// The record readers of the operations of edit mode, views, speakers, transitions, the timeline and
// connected clips.
#include "core/ipc/op_reader.h"

namespace vc {

VC_VIEW_OPS(VC_OP_READER)

}  // namespace vc
