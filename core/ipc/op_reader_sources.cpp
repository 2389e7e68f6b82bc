// The record readers of the operations of sources, scans, transcription, models, playback and
// export.
#include "core/ipc/op_reader.h"

namespace vc {

VC_SOURCE_AND_EXPORT_OPS(VC_OP_READER)

}  // namespace vc
