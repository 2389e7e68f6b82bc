// The record readers of the operations of project settings.
#include "core/ipc/op_reader.h"

namespace vc {

VC_SETTING_OPS(VC_OP_READER)

}  // namespace vc
